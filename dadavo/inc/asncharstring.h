// The ASN.1 character strings. A string keeps its value in exactly one code
// set, named by the universal tag it is encoded with, and converts between
// code sets on demand. PYXASNDirectoryString takes whichever string arrives
// and, set from text, picks the most restrictive code set that holds it; the
// other classes accept one code set each.
//
// Text crosses these classes in five forms: _C host characters, _IA5
// eight-bit bytes, _BMP two-byte and _Univ four-byte big-endian units, _UTF8.
// Every operation answers 0 or an ASN.1 code.
#ifndef ASNCHARSTRING_H
#define ASNCHARSTRING_H

#include <cstdint>

#include "asnprimitive.h"

// Code sets are the universal tags of the string types.
enum PYXASNCodeSet : std::uint32_t {
    PYXASN_CODESET_NONE = 0,
    PYXASN_CODESET_UTF8 = 12,
    PYXASN_CODESET_PRINTABLE = 19,
    PYXASN_CODESET_T61 = 20,
    PYXASN_CODESET_IA5 = 22,
    PYXASN_CODESET_VISIBLE = 26,
    PYXASN_CODESET_UNIVERSAL = 28,
    PYXASN_CODESET_BMP = 30
};

class PYX_EXPORT PYXASNCharString : public PYXASNOctetString {
public:
    explicit PYXASNCharString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCharString() override;

    virtual bool check_accepted_codeset(std::uint32_t cs) const = 0;
    virtual bool check_preferred_codeset(std::uint32_t cs) const;
    // Changes the code set and the tag together; the stored bytes stay.
    virtual int set_codeset(std::uint32_t cs);

    // Host characters: unmapped characters become subst, or with subst 0 the
    // output ends before the first of them and ASN_CANT_CONVERT is answered.
    virtual int get_value_C(PYXASNBuffer& out, char subst) const;
    virtual int set_value_C(const char* s);
    virtual int get_value_IA5(PYXASNBuffer& out) const;
    // With convert, the code set is chosen for the text (preferred sets
    // first, then accepted ones); without, the bytes are stored as IA5.
    virtual int set_value_IA5(const PYXASNCBuffer& text, bool convert);
    virtual int set_value_IA5(const char* s, bool convert);

    // The raw setters store the bytes as they are, in their own code set.
    virtual int get_value_printable(PYXASNBuffer& out) const;
    virtual int set_value_printable(const PYXASNCBuffer& text);
    virtual int set_value_printable(const char* s);
    virtual int get_value_visible(PYXASNBuffer& out) const;
    virtual int set_value_visible(const PYXASNCBuffer& text);
    virtual int set_value_visible(const char* s);
    virtual int get_value_T61(PYXASNBuffer& out) const;
    virtual int set_value_T61(const PYXASNCBuffer& text);
    virtual int set_value_T61(const char* s);
    virtual int get_value_BMP(PYXASNBuffer& out) const;
    virtual int set_value_BMP(const PYXASNCBuffer& text);
    // 16-bit characters up to a zero one, each stored big-endian.
    virtual int set_value_BMP(const std::uint16_t* s);
    virtual int get_value_Univ(PYXASNBuffer& out) const;
    virtual int set_value_Univ(const PYXASNCBuffer& text);
    // 32-bit characters up to a zero one, each stored big-endian.
    virtual int set_value_Univ(const std::uint32_t* s);
    virtual int get_value_UTF8(PYXASNBuffer& out) const;
    virtual int set_value_UTF8(const PYXASNCBuffer& text);
    virtual int set_value_UTF8(const char* s);
    virtual std::uint32_t get_codeset() const;

    // In place: the object is unchanged when the value does not convert.
    int convert2IA5();
    int convert2printable();
    int convert2visible();
    int convert2T61();
    int convert2BMP();
    int convert2Univ();
    int convert2UTF8();
    // Into a buffer: the converted value is appended.
    int convert2IA5(PYXASNBuffer& out) const;
    int convert2printable(PYXASNBuffer& out) const;
    int convert2visible(PYXASNBuffer& out) const;
    int convert2T61(PYXASNBuffer& out) const;
    int convert2BMP(PYXASNBuffer& out) const;
    int convert2Univ(PYXASNBuffer& out) const;
    int convert2UTF8(PYXASNBuffer& out) const;

    bool is_polymorphic() const override;
    int set_tag(std::uint32_t tag) override;

protected:
    int store(std::uint32_t cs, const unsigned char* bytes, std::uint32_t n);
    int convert_to(std::uint32_t cs, PYXASNBuffer& out) const;
    int convert_in_place(std::uint32_t cs);
    int value_view(PYXASNCBuffer& v) const;

    std::uint32_t m_codeset;
};

class PYX_EXPORT PYXASNDirectoryString : public PYXASNCharString {
public:
    explicit PYXASNDirectoryString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDirectoryString() override;

    bool check_accepted_codeset(std::uint32_t cs) const override;
    bool check_preferred_codeset(std::uint32_t cs) const override;
    // PrintableString if the value allows, else TeletexString, else
    // UTF8String, else UniversalString.
    int normalize() override;

protected:
    // VisibleString is accepted by the setters but not read from DER.
    bool check_type(std::uint32_t tag, int cls) const override;
};

class PYX_EXPORT PYXASNIA5String : public PYXASNCharString {
public:
    explicit PYXASNIA5String(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNIA5String() override;

    bool check_accepted_codeset(std::uint32_t cs) const override;
    bool check_preferred_codeset(std::uint32_t cs) const override;
    bool is_polymorphic() const override;

    // Latin-1 letters to capitals; every other byte unchanged.
    static unsigned char toUpper(unsigned char c);
    // After toUpper: at the first difference, the difference of the two
    // bytes (not only its sign); a prefix is less (-1 or 1); equal is 0.
    static int compareCaseInsensitive(const PYXASNCBuffer& a, const PYXASNCBuffer& b);
    // On the IA5 forms; by DER when either has none.
    static int compareCaseInsensitive(const PYXASNIA5String& a, const PYXASNIA5String& b);
};

class PYX_EXPORT PYXASNPrintableString : public PYXASNIA5String {
public:
    explicit PYXASNPrintableString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPrintableString() override;

    bool check_accepted_codeset(std::uint32_t cs) const override;
    bool check_preferred_codeset(std::uint32_t cs) const override;
};

class PYX_EXPORT PYXASNVisibleString : public PYXASNIA5String {
public:
    explicit PYXASNVisibleString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNVisibleString() override;

    bool check_accepted_codeset(std::uint32_t cs) const override;
    bool check_preferred_codeset(std::uint32_t cs) const override;
};

class PYX_EXPORT PYXASNTeletexString : public PYXASNCharString {
public:
    explicit PYXASNTeletexString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNTeletexString() override;

    bool check_accepted_codeset(std::uint32_t cs) const override;
    bool check_preferred_codeset(std::uint32_t cs) const override;
    bool is_polymorphic() const override;
};

class PYX_EXPORT PYXASNBMPString : public PYXASNCharString {
public:
    explicit PYXASNBMPString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNBMPString() override;

    bool check_accepted_codeset(std::uint32_t cs) const override;
    bool check_preferred_codeset(std::uint32_t cs) const override;
    bool is_polymorphic() const override;

    // Latin-1 and Latin Extended-A letters to capitals.
    static unsigned int toUpper(unsigned int c);
};

class PYX_EXPORT PYXASNUniversalString : public PYXASNCharString {
public:
    explicit PYXASNUniversalString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNUniversalString() override;

    bool check_accepted_codeset(std::uint32_t cs) const override;
    bool check_preferred_codeset(std::uint32_t cs) const override;
    bool is_polymorphic() const override;

    // The BMP rule; characters beyond U+FFFF unchanged.
    static std::uint32_t toUpper(std::uint32_t c);
};

class PYX_EXPORT PYXASNUTF8String : public PYXASNCharString {
public:
    explicit PYXASNUTF8String(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNUTF8String() override;

    bool check_accepted_codeset(std::uint32_t cs) const override;
    bool check_preferred_codeset(std::uint32_t cs) const override;
    bool is_polymorphic() const override;
    PYXASNRTTI getRTTI() const override;
    static bool isSameClass(const PYXASNObject& o);
};

#endif
