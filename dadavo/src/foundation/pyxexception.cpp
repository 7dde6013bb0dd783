// The exception family.
#include "pyxexception.h"

#include <new>
#include <ostream>

#include "pyxsystem.h"
#include "pyxtrace.h"
#include "pyxutility.h"

struct PYXExceptionBody {
    PYXString file;
    int line;
    int code;
    PYXString message;
    std::time_t time;
};

namespace {

PYXExceptionBody* new_body(const PYXExceptionBody& from) {
    PYXExceptionBody* b = new (std::nothrow) PYXExceptionBody(from);
    if (!b)
        throw PYXBadAlloc();
    return b;
}

PYXString system_call_message(const PYXString& functionName, int systemError) {
    PYXString m(functionName);
    m += "() returned error ";
    m += PYXUtility::numToString(systemError);
    return m;
}

}  // namespace

PYXException::PYXException(const PYXString& file, int line, int code, const PYXString& message)
    : m_body(new_body(PYXExceptionBody{file, line, code, message, std::time(nullptr)})) {}

PYXException::PYXException(const PYXString& file, int line, int code, const PYXString& functionName,
                           int systemError)
    : PYXException(file, line, code, system_call_message(functionName, systemError)) {}

PYXException::PYXException(const PYXException& other) : m_body(new_body(*other.m_body)) {}

PYXException& PYXException::operator=(const PYXException& other) {
    if (this != &other) {
        PYXExceptionBody* b = new_body(*other.m_body);
        delete m_body;
        m_body = b;
    }
    return *this;
}

PYXException::~PYXException() {
    delete m_body;
}

PYXString PYXException::getClassName() {
    return "PYXException";
}

bool PYXException::isKindOf(const PYXString& name) const {
    return name.compare(getClassName()) == 0;
}

PYXString PYXException::getInstanceName() const {
    return getClassName();
}

void PYXException::setMessage(const PYXString& message) {
    m_body->message = message;
}

void PYXException::setMessage(const PYXString& functionName, int systemError) {
    m_body->message = system_call_message(functionName, systemError);
}

const PYXString& PYXException::getFile() const {
    return m_body->file;
}

int PYXException::getLine() const {
    return m_body->line;
}

int PYXException::getError() const {
    return m_body->code;
}

const PYXString& PYXException::getMessage() const {
    return m_body->message;
}

std::time_t PYXException::getTime() const {
    return m_body->time;
}

std::ostream& PYXException::dump(std::ostream& out) const {
    char when[32];
    out << "EXCEPTION  " << getInstanceName() << "\n";
    out << "WHAT       " << PYXUtility::getErrorString(m_body->code) << "\n";
    out << "WHERE      " << m_body->file << " [" << PYXUtility::numToString(m_body->line) << "]\n";
    // The C time text brings its own line feed.
    const char* text = pyx_ctime(m_body->time, when);
    out << "WHEN       " << (text ? text : "\n");
    if (!m_body->message.empty())
        out << "WHY        " << m_body->message << "\n";
    return out.flush();
}

void PYXException::trace(const unsigned long& component, PYXTrace& trace) const {
    if (!trace.isActive(component, PYXTRACE_EXCEPTION))
        return;
    PYXString text = getInstanceName();
    text += "(";
    text += PYXUtility::getErrorString(m_body->code);
    text += "), in ";
    text += m_body->file;
    text += "[";
    text += PYXUtility::numToString(m_body->line);
    text += "]";
    if (!m_body->message.empty()) {
        text += ":  ";
        text += m_body->message;
    }
    trace.write(nullptr, 0, component, PYXTRACE_EXCEPTION, text);
}

// ---- The area classes ----

#define PYX_DEFINE_EXCEPTION(Name)                                                       \
    Name::Name(const PYXString& file, int line, int code, const PYXString& message)      \
        : PYXException(file, line, code, message) {}                                     \
    Name::Name(const PYXString& file, int line, int code, const PYXString& functionName, \
               int systemError)                                                          \
        : PYXException(file, line, code, functionName, systemError) {}                   \
    Name::~Name() {}                                                                     \
    PYXString Name::getClassName() {                                                     \
        return #Name;                                                                    \
    }                                                                                    \
    bool Name::isKindOf(const PYXString& name) const {                                   \
        return name.compare(getClassName()) == 0 || PYXException::isKindOf(name);        \
    }                                                                                    \
    PYXString Name::getInstanceName() const {                                            \
        return getClassName();                                                           \
    }

PYX_DEFINE_EXCEPTION(PYXASNException)
PYX_DEFINE_EXCEPTION(PYXKRYException)
PYX_DEFINE_EXCEPTION(PYXDBException)
PYX_DEFINE_EXCEPTION(PYXVALException)
PYX_DEFINE_EXCEPTION(PYXDIRException)

#undef PYX_DEFINE_EXCEPTION

// ---- PKCS #11 ----

namespace {

struct ReturnValueName {
    unsigned long rv;
    const char* name;
};

const ReturnValueName kReturnValues[] = {
    {0x0, "CKR_OK"},
    {0x1, "CKR_CANCEL"},
    {0x2, "CKR_HOST_MEMORY"},
    {0x3, "CKR_SLOT_ID_INVALID"},
    {0x5, "CKR_GENERAL_ERROR"},
    {0x6, "CKR_FUNCTION_FAILED"},
    {0x10, "CKR_ATTRIBUTE_READ_ONLY"},
    {0x11, "CKR_ATTRIBUTE_SENSITIVE"},
    {0x12, "CKR_ATTRIBUTE_TYPE_INVALID"},
    {0x13, "CKR_ATTRIBUTE_VALUE_INVALID"},
    {0x20, "CKR_DATA_INVALID"},
    {0x21, "CKR_DATA_LEN_RANGE"},
    {0x30, "CKR_DEVICE_ERROR"},
    {0x31, "CKR_DEVICE_MEMORY"},
    {0x32, "CKR_DEVICE_REMOVED"},
    {0x40, "CKR_ENCRYPTED_DATA_INVALID"},
    {0x41, "CKR_ENCRYPTED_DATA_LEN_RANGE"},
    {0x50, "CKR_FUNCTION_CANCELED"},
    {0x51, "CKR_FUNCTION_NOT_PARALLEL"},
    {0x52, "CKR_FUNCTION_PARALLEL"},
    {0x54, "CKR_FUNCTION_NOT_SUPPORTED"},
    {0x60, "CKR_KEY_HANDLE_INVALID"},
    {0x62, "CKR_KEY_SIZE_RANGE"},
    {0x63, "CKR_KEY_TYPE_INCONSISTENT"},
    {0x64, "CKR_KEY_NOT_NEEDED"},
    {0x65, "CKR_KEY_CHANGED"},
    {0x66, "CKR_KEY_NEEDED"},
    {0x67, "CKR_KEY_INDIGESTIBLE"},
    {0x68, "CKR_KEY_FUNCTION_NOT_PERMITTED"},
    {0x69, "CKR_KEY_NOT_WRAPPABLE"},
    {0x6A, "CKR_KEY_UNEXTRACTABLE"},
    {0x70, "CKR_MECHANISM_INVALID"},
    {0x71, "CKR_MECHANISM_PARAM_INVALID"},
    {0x82, "CKR_OBJECT_HANDLE_INVALID"},
    {0x90, "CKR_OPERATION_ACTIVE"},
    {0x91, "CKR_OPERATION_NOT_INITIALIZED"},
    {0xA0, "CKR_PIN_INCORRECT"},
    {0xA1, "CKR_PIN_INVALID"},
    {0xA2, "CKR_PIN_LEN_RANGE"},
    {0xA3, "CKR_PIN_EXPIRED"},
    {0xA4, "CKR_PIN_LOCKED"},
    {0xB0, "CKR_SESSION_CLOSED"},
    {0xB1, "CKR_SESSION_COUNT"},
    {0xB2, "CKR_SESSION_EXCLUSIVE_EXISTS"},
    {0xB3, "CKR_SESSION_HANDLE_INVALID"},
    {0xB4, "CKR_SESSION_PARALLEL_NOT_SUPPORTED"},
    {0xB5, "CKR_SESSION_READ_ONLY"},
    {0xB6, "CKR_SESSION_EXISTS"},
    {0xB7, "CKR_SESSION_READ_ONLY_EXISTS"},
    {0xB8, "CKR_SESSION_READ_WRITE_SO_EXISTS"},
    {0xC0, "CKR_SIGNATURE_INVALID"},
    {0xC1, "CKR_SIGNATURE_LEN_RANGE"},
    {0xD0, "CKR_TEMPLATE_INCOMPLETE"},
    {0xD1, "CKR_TEMPLATE_INCONSISTENT"},
    {0xE0, "CKR_TOKEN_NOT_PRESENT"},
    {0xE1, "CKR_TOKEN_NOT_RECOGNIZED"},
    {0xE2, "CKR_TOKEN_WRITE_PROTECTED"},
    {0xF0, "CKR_UNWRAPPING_KEY_HANDLE_INVALID"},
    {0xF1, "CKR_UNWRAPPING_KEY_SIZE_RANGE"},
    {0xF2, "CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x100, "CKR_USER_ALREADY_LOGGED_IN"},
    {0x101, "CKR_USER_NOT_LOGGED_IN"},
    {0x102, "CKR_USER_PIN_NOT_INITIALIZED"},
    {0x103, "CKR_USER_TYPE_INVALID"},
    {0x110, "CKR_WRAPPED_KEY_INVALID"},
    {0x112, "CKR_WRAPPED_KEY_LEN_RANGE"},
    {0x113, "CKR_WRAPPING_KEY_HANDLE_INVALID"},
    {0x114, "CKR_WRAPPING_KEY_SIZE_RANGE"},
    {0x115, "CKR_WRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x120, "CKR_RANDOM_SEED_NOT_SUPPORTED"},
    {0x121, "CKR_RANDOM_NO_RNG"},
    {0x140, "CKR_INSERTION_CALLBACK_SET"},
    {0x141, "CKR_INSERTION_CALLBACK_NOT_SUPPORTED"},
    {0x150, "CKR_BUFFER_TOO_SMALL"},
    {0x160, "CKR_SAVED_STATE_INVALID"},
    {0x170, "CKR_INFORMATION_SENSITIVE"},
    {0x180, "CKR_STATE_UNSAVEABLE"},
};

const char* return_value_name(unsigned long rv) {
    for (const ReturnValueName& r : kReturnValues)
        if (r.rv == rv)
            return r.name;
    return "CKR_VENDOR_DEFINED";
}

bool carries_return_value(int code) {
    return code >= PYXPKCS11_ERR_GENERALFUNCTION_FAILED &&
           code <= PYXPKCS11_ERR_RANDOMDATAGEN_FAILED;
}

PYXString cryptoki_message(int code, const PYXString& functionName, unsigned long rv) {
    PYXString m(functionName);
    m += "() returned error ";
    m += PYXUtility::numToString(rv);
    if (carries_return_value(code)) {
        m += " -- (";
        m += return_value_name(rv);
        m += ")";
    }
    return m;
}

}  // namespace

PYXPKCS11Exception::PYXPKCS11Exception(const PYXString& file, int line, int code,
                                       const PYXString& message)
    : PYXException(file, line, code, message), m_rv(0) {}

PYXPKCS11Exception::PYXPKCS11Exception(const PYXString& file, int line, int code,
                                       const PYXString& functionName, unsigned long rv)
    : PYXException(file, line, code, cryptoki_message(code, functionName, rv)),
      m_rv(carries_return_value(code) ? rv : 0) {}

PYXPKCS11Exception::~PYXPKCS11Exception() {}

PYXString PYXPKCS11Exception::getClassName() {
    return "PYXPKCS11Exception";
}

bool PYXPKCS11Exception::isKindOf(const PYXString& name) const {
    return name.compare(getClassName()) == 0 || PYXException::isKindOf(name);
}

PYXString PYXPKCS11Exception::getInstanceName() const {
    return getClassName();
}

unsigned long PYXPKCS11Exception::getRV() const {
    return m_rv;
}
