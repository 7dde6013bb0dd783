// The toolkit's exception family: every failure inside the toolkit libraries
// is raised as a PYXException (or one of its area classes) carrying a numeric
// code from pyxerrcodes.h. Exceptions cross library boundaries by value.
#ifndef PYXEXCEPTION_H
#define PYXEXCEPTION_H

#include <ctime>
#include <iosfwd>

#include "pyxerrcodes.h"
#include "pyxexport.h"
#include "pyxstdexcept.h"
#include "pyxstring.h"

class PYXTrace;
struct PYXExceptionBody;

class PYX_EXPORT PYXException {
public:
    PYXException(const PYXString& file, int line, int code, const PYXString& message);
    // The form for a failed system call: the message is functionName,
    // "() returned error " and systemError in decimal.
    PYXException(const PYXString& file, int line, int code, const PYXString& functionName,
                 int systemError);
    // Copies every field; the time is kept, not renewed.
    PYXException(const PYXException& other);
    PYXException& operator=(const PYXException& other);
    virtual ~PYXException();

    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    // EXCEPTION, WHAT, WHERE, WHEN and (with a message) WHY lines, then a flush.
    virtual std::ostream& dump(std::ostream& out) const;
    // One record of event 0x2 under component, when the trace lets it pass.
    virtual void trace(const unsigned long& component, PYXTrace& trace) const;

    void setMessage(const PYXString& message);
    void setMessage(const PYXString& functionName, int systemError);

    const PYXString& getFile() const;
    int getLine() const;
    int getError() const;
    const PYXString& getMessage() const;
    std::time_t getTime() const;

    static PYXString getClassName();

private:
    PYXExceptionBody* m_body;
};

// The area classes add nothing but their class name.
#define PYX_DECLARE_EXCEPTION(Name)                                                    \
    class PYX_EXPORT Name : public PYXException {                                      \
    public:                                                                            \
        Name(const PYXString& file, int line, int code, const PYXString& message);     \
        Name(const PYXString& file, int line, int code, const PYXString& functionName, \
             int systemError);                                                         \
        ~Name() override;                                                              \
        bool isKindOf(const PYXString& name) const override;                           \
        PYXString getInstanceName() const override;                                    \
        static PYXString getClassName();                                               \
    };

PYX_DECLARE_EXCEPTION(PYXASNException)
PYX_DECLARE_EXCEPTION(PYXKRYException)
PYX_DECLARE_EXCEPTION(PYXDBException)
PYX_DECLARE_EXCEPTION(PYXVALException)
PYX_DECLARE_EXCEPTION(PYXDIRException)

#undef PYX_DECLARE_EXCEPTION

// A PKCS #11 exception also keeps the return value of a failed cryptoki call
// (codes 577901-577912), whose name ends the message: "... -- (CKR_...)".
class PYX_EXPORT PYXPKCS11Exception : public PYXException {
public:
    PYXPKCS11Exception(const PYXString& file, int line, int code, const PYXString& message);
    PYXPKCS11Exception(const PYXString& file, int line, int code, const PYXString& functionName,
                       unsigned long rv);
    ~PYXPKCS11Exception() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();
    unsigned long getRV() const;

private:
    unsigned long m_rv;
};

#endif
