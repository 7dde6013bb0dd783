#include <cstdlib>
#include <cstring>
#include <new>

#include "asnbuffer.h"
#include "asnkeyrecord.h"
#include "pyxmutex.h"
#include "pyxtrace.h"
#include "pyxzephnames.h"

namespace {

const char kSource[] = "zeph_name/src/internal_name";

void message(unsigned line, const char* text) {
    PYXTrace::globalTrace().write(kSource, line, PYXTRACE_ZEPH, PYXTRACE_MESSAGE, text);
}

gss_OID userNameType() {
    return ZEPHGetOID(ZEPH_OID_USER_NAME);
}

// Both names' mutexes, always in address order, once when they are one.
class PairLock {
public:
    PairLock(PYXMutex* a, PYXMutex* b) : m_first(a < b ? a : b), m_second(a < b ? b : a) {
        m_first->lock();
        if (m_second != m_first)
            m_second->lock();
    }
    ~PairLock() {
        if (m_second != m_first)
            m_second->unlock();
        m_first->unlock();
    }
    PairLock(const PairLock&) = delete;
    PairLock& operator=(const PairLock&) = delete;

private:
    PYXMutex* m_first;
    PYXMutex* m_second;
};

void putLE(unsigned char*& p, std::uint32_t v, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
        *p++ = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

#define ZEPH_NAME_SENTRY(op) \
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHInternalName::" op "()")

PYXZEPHInternalName::PYXZEPHInternalName()
    : m_tokenIdWidth(2),
      m_typeLengthWidth(2),
      m_mechLengthWidth(2),
      m_nameLengthWidth(4),
      m_separator('\n'),
      m_tokenId(0x0401),
      m_nameType(nullptr),
      m_mechType(nullptr),
      m_length(0),
      m_text(nullptr),
      m_next(nullptr),
      m_mutex(new PYXMutex) {
    ZEPH_NAME_SENTRY("PYXZEPHInternalName");
}

PYXZEPHInternalName::~PYXZEPHInternalName() {
    ZEPH_NAME_SENTRY("~PYXZEPHInternalName");
    Clean();
    delete m_mutex;
}

unsigned PYXZEPHInternalName::Clean() {
    ZEPH_NAME_SENTRY("Clean");
    PYXMutexLocker lock(*m_mutex);
    std::free(m_text);
    m_text = nullptr;
    m_nameType = nullptr;
    m_mechType = nullptr;
    m_length = 0;
    return PYXZEPH_OK;
}

std::uint32_t PYXZEPHInternalName::textLength() const {
    return m_text ? static_cast<std::uint32_t>(strnlen(m_text, m_length)) : 0;
}

unsigned PYXZEPHInternalName::Set(gss_OID type, gss_buffer_t value) {
    ZEPH_NAME_SENTRY("Set");
    unsigned status = PYXZEPH_OK;
    if (!value || !value->value)
        status = PYXZEPH_NULL_ARGUMENT;
    if (type && !PYXZEPHInternalOID::OIDChecker(type, userNameType()))
        status = PYXZEPH_BAD_NAME_TYPE;
    if (status != PYXZEPH_OK)
        return status;
    // The stored length is 32 bits: a longer value would wrap.
    if (value->length > 0xFFFFFFFFu)
        return PYXZEPH_NO_MEMORY;
    char* text = static_cast<char*>(std::calloc(value->length + 1, 1));
    if (!text)
        return PYXZEPH_NO_MEMORY;
    std::memcpy(text, value->value, value->length);
    {
        PYXMutexLocker lock(*m_mutex);
        std::free(m_text);
        m_text = text;
        m_length = static_cast<std::uint32_t>(value->length);
        m_nameType = std::strcmp(text, PYXZEPH_ANONYMOUS_NAME) == 0
                         ? ZEPHGetOID(ZEPH_OID_ANONYMOUS_NAME)
                         : userNameType();
    }
    message(__LINE__, "PYXZEPHInternalName::Set() handling non-exported name");
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalName::Set(gss_OID type, PYXASNBuffer* value) {
    ZEPH_NAME_SENTRY("Set");
    unsigned status = PYXZEPH_OK;
    if (!value || !value->current)
        status = PYXZEPH_NULL_ARGUMENT;
    if (!PYXZEPHInternalOID::OIDChecker(type, userNameType()))
        status = PYXZEPH_BAD_NAME_TYPE;
    if (status != PYXZEPH_OK)
        return status;
    gss_buffer_desc bytes = {value->remaining, value->current};
    return Set(type, &bytes);
}

unsigned PYXZEPHInternalName::CanonicalizeName(gss_OID mechanism) {
    ZEPH_NAME_SENTRY("CanonicalizeName");
    if (!mechanism) {
        message(__LINE__, "PYXZEPHInternalName::CanonicalizeName() returns BAD_INPUT");
        return PYXZEPH_NULL_ARGUMENT;
    }
    PYXZEPHInternalOID value;
    if (value.set(mechanism) != PYXZEPH_OK) {
        message(__LINE__, "PYXZEPHInternalName::CanonicalizeName() returns INVALID_MECH");
        return PYXZEPH_INVALID_MECH;
    }
    gss_OID pkcs7 = ZEPHGetOID(ZEPH_OID_PKCS7);
    if (!PYXZEPHInternalOID::OIDChecker(mechanism, pkcs7)) {
        message(__LINE__, "PYXZEPHInternalName::CanonicalizeName() returns MECH_NOT_SUPPORTED");
        return PYXZEPH_MECH_NOT_SUPPORTED;
    }
    PYXMutexLocker lock(*m_mutex);
    if (!PYXZEPHInternalOID::OIDChecker(m_nameType, userNameType()))
        return PYXZEPH_BAD_NAME_TYPE;
    m_mechType = pkcs7;
    m_nameType = userNameType();
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalName::Export(gss_buffer_t out) {
    ZEPH_NAME_SENTRY("Export");
    PYXMutexLocker lock(*m_mutex);
    unsigned status = PYXZEPH_OK;
    if (!out)
        status = PYXZEPH_NULL_ARGUMENT;
    if (!m_mechType)
        status = PYXZEPH_NO_MECH;
    if (!m_nameType)
        status = PYXZEPH_BAD_NAME_TYPE;
    if (status != PYXZEPH_OK)
        return status;
    std::size_t total = std::size_t(m_tokenIdWidth) + m_mechLengthWidth + m_mechType->length +
                        m_nameLengthWidth + m_length + m_typeLengthWidth + m_nameType->length;
    unsigned char* token = static_cast<unsigned char*>(std::malloc(total));
    if (!token)
        return PYXZEPH_NO_MEMORY;
    unsigned char* p = token;
    putLE(p, m_tokenId, m_tokenIdWidth);
    putLE(p, m_mechType->length, m_mechLengthWidth);
    std::memcpy(p, m_mechType->elements, m_mechType->length);
    p += m_mechType->length;
    putLE(p, m_length, m_nameLengthWidth);
    if (m_length != 0)
        std::memcpy(p, m_text, m_length);
    p += m_length;
    putLE(p, m_nameType->length, m_typeLengthWidth);
    std::memcpy(p, m_nameType->elements, m_nameType->length);
    out->length = total;
    out->value = token;
    return PYXZEPH_OK;
}

gss_OID PYXZEPHInternalName::GetNameType() {
    ZEPH_NAME_SENTRY("GetNameType");
    PYXMutexLocker lock(*m_mutex);
    return m_nameType ? m_nameType : userNameType();
}

unsigned PYXZEPHInternalName::GetDatabasePath(gss_buffer_t out) {
    ZEPH_NAME_SENTRY("GetDatabasePath");
    if (!out)
        return PYXZEPH_NULL_ARGUMENT;
    PYXMutexLocker lock(*m_mutex);
    std::uint32_t n = textLength();
    const char* end = n ? static_cast<const char*>(std::memchr(m_text, m_separator, n)) : nullptr;
    std::uint32_t pathLength = end ? static_cast<std::uint32_t>(end - m_text) : n;
    if (pathLength == 0)
        return PYXZEPH_NULL_ARGUMENT;
    char* path = static_cast<char*>(std::malloc(std::size_t(pathLength) + 1));
    if (!path)
        return PYXZEPH_NO_MEMORY;
    std::memcpy(path, m_text, pathLength);
    path[pathLength] = '\0';
    out->length = std::size_t(pathLength) + 1;
    out->value = path;
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalName::readLocked(gss_buffer_t out, std::uint32_t& cursor) {
    if (cursor == PYXZEPH_CURSOR_END)
        return PYXZEPH_NO_MORE_LABELS;
    std::uint32_t n = textLength();
    std::uint32_t start = cursor;
    if (cursor == PYXZEPH_CURSOR_START) {
        const char* first = n ? static_cast<const char*>(std::memchr(m_text, m_separator, n)) : nullptr;
        if (!first) {
            cursor = PYXZEPH_CURSOR_END;
            return PYXZEPH_NO_MORE_LABELS;
        }
        start = static_cast<std::uint32_t>(first - m_text) + 1;
    }
    // Nothing after the last line feed is no label at all.
    if (start >= n) {
        cursor = PYXZEPH_CURSOR_END;
        return PYXZEPH_NO_MORE_LABELS;
    }
    const char* next = static_cast<const char*>(std::memchr(m_text + start, m_separator, n - start));
    std::uint32_t stop = next ? static_cast<std::uint32_t>(next - m_text) : n;
    std::uint32_t labelLength = stop - start;
    char* label = static_cast<char*>(std::malloc(std::size_t(labelLength) + 1));
    if (!label)
        return PYXZEPH_NO_MEMORY;
    std::memcpy(label, m_text + start, labelLength);
    label[labelLength] = '\0';
    out->length = std::size_t(labelLength) + 1;
    out->value = label;
    cursor = next ? stop + 1 : PYXZEPH_CURSOR_END;
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalName::Read(gss_buffer_t out, std::uint32_t& cursor) {
    ZEPH_NAME_SENTRY("Read");
    if (!out)
        return PYXZEPH_NULL_ARGUMENT;
    PYXMutexLocker lock(*m_mutex);
    return readLocked(out, cursor);
}

unsigned PYXZEPHInternalName::Read(PYXASNBuffer* out, std::uint32_t& cursor) {
    ZEPH_NAME_SENTRY("Read");
    if (!out)
        return PYXZEPH_NULL_ARGUMENT;
    out->clear();
    gss_buffer_desc label = {0, nullptr};
    unsigned status;
    {
        PYXMutexLocker lock(*m_mutex);
        status = readLocked(&label, cursor);
    }
    if (status != PYXZEPH_OK)
        return status;
    try {
        out->append(static_cast<const unsigned char*>(label.value),
                    static_cast<std::uint32_t>(label.length));
    } catch (const PYXBadAlloc&) {
        status = PYXZEPH_NO_MEMORY;
    }
    std::free(label.value);
    return status;
}

unsigned PYXZEPHInternalName::Read(PYXASNLabelString* out, std::uint32_t& cursor) {
    ZEPH_NAME_SENTRY("Read");
    if (!out)
        return PYXZEPH_NULL_ARGUMENT;
    gss_buffer_desc label = {0, nullptr};
    {
        PYXMutexLocker lock(*m_mutex);
        if (m_nameType != userNameType())
            return PYXZEPH_BAD_NAME_TYPE;
        unsigned status = readLocked(&label, cursor);
        if (status != PYXZEPH_OK)
            return status;
    }
    unsigned status = PYXZEPH_OK;
    try {
        if (out->select(1) != 0 ||
            out->visibleString.set_value_C(static_cast<const char*>(label.value)) != 0)
            status = PYXZEPH_ASN_FAILURE;
    } catch (const PYXBadAlloc&) {
        status = PYXZEPH_NO_MEMORY;
    } catch (...) {
        status = PYXZEPH_ASN_FAILURE;
    }
    std::free(label.value);
    return status;
}

PYXZEPHInternalName* PYXZEPHInternalName::CopyExpandedName() {
    ZEPH_NAME_SENTRY("CopyExpandedName");
    PYXMutexLocker lock(*m_mutex);
    gss_buffer_desc path = {0, nullptr};
    // A name without a path has nothing to expand into.
    if (GetDatabasePath(&path) != PYXZEPH_OK)
        return nullptr;
    PYXZEPHInternalName* first = nullptr;
    PYXZEPHInternalName* last = nullptr;
    bool failed = false;
    // One name per label, or one for the path alone.
    auto add = [&](const char* label) {
        PYXZEPHInternalName* n = nullptr;
        char* text = nullptr;
        try {
            n = new PYXZEPHInternalName;
            *n = *this;
            std::size_t pathLength = path.length - 1;
            std::size_t labelLength = label ? std::strlen(label) : 0;
            text = static_cast<char*>(std::malloc(pathLength + (label ? 1 + labelLength : 0) + 1));
            if (!text)
                throw PYXBadAlloc();
            std::memcpy(text, path.value, pathLength);
            std::size_t at = pathLength;
            if (label) {
                text[at++] = m_separator;
                std::memcpy(text + at, label, labelLength);
                at += labelLength;
            }
            text[at] = '\0';
            if (n->ChangeExternalName(text) != PYXZEPH_OK)
                throw PYXBadAlloc();
        } catch (...) {
            std::free(text);
            delete n;
            failed = true;
            return;
        }
        std::free(text);
        if (last)
            last->SetNextMember(n);
        else
            first = n;
        last = n;
    };
    std::uint32_t cursor = PYXZEPH_CURSOR_START;
    gss_buffer_desc label = {0, nullptr};
    unsigned status = PYXZEPH_OK;
    bool any = false;
    while (!failed && (status = readLocked(&label, cursor)) == PYXZEPH_OK) {
        any = true;
        add(static_cast<const char*>(label.value));
        std::free(label.value);
        label.value = nullptr;
    }
    if (!failed && status == PYXZEPH_NO_MEMORY)
        failed = true;
    if (!failed && !any) {
        message(__LINE__, "PYXZEPHInternalName::CopyExpandedName() hit end of list.");
        add(nullptr);
    }
    std::free(path.value);
    if (failed) {
        while (first) {
            PYXZEPHInternalName* next = first->GetNextMember();
            delete first;
            first = next;
        }
        message(__LINE__, "PYXZEPHInternalName::CopyExpandedName() ran out of memory.");
        return nullptr;
    }
    return first;
}

unsigned PYXZEPHInternalName::ChangeExternalName(const char* text) {
    ZEPH_NAME_SENTRY("ChangeExternalName");
    if (!text)
        return PYXZEPH_NULL_ARGUMENT;
    std::size_t n = std::strlen(text) + 1;
    if (n > 0xFFFFFFFFu)
        return PYXZEPH_NO_MEMORY;
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy)
        return PYXZEPH_NO_MEMORY;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    PYXMutexLocker lock(*m_mutex);
    std::free(m_text);
    m_text = copy;
    m_length = static_cast<std::uint32_t>(n);
    return PYXZEPH_OK;
}

PYXZEPHInternalName* PYXZEPHInternalName::GetNextMember() {
    ZEPH_NAME_SENTRY("GetNextMember");
    PYXMutexLocker lock(*m_mutex);
    return m_next;
}

unsigned PYXZEPHInternalName::SetNextMember(PYXZEPHInternalName* next) {
    ZEPH_NAME_SENTRY("SetNextMember");
    PYXMutexLocker lock(*m_mutex);
    m_next = next;
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalName::SetMechType(gss_OID) {
    ZEPH_NAME_SENTRY("SetMechType");
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalName::Display(gss_buffer_t out, gss_OID* type) {
    ZEPH_NAME_SENTRY("Display");
    if (!out)
        return PYXZEPH_NULL_ARGUMENT;
    PYXMutexLocker lock(*m_mutex);
    char* text = static_cast<char*>(std::malloc(std::size_t(m_length) + 1));
    if (!text)
        return PYXZEPH_NO_MEMORY;
    if (m_length != 0)
        std::memcpy(text, m_text, m_length);
    text[m_length] = '\0';
    out->length = m_length;
    out->value = text;
    if (type)
        *type = m_nameType;
    return PYXZEPH_OK;
}

bool PYXZEPHInternalName::operator==(PYXZEPHInternalName& other) {
    ZEPH_NAME_SENTRY("operator==");
    PairLock lock(m_mutex, other.m_mutex);
    if (m_length != other.m_length)
        return false;
    const char* a = m_text ? m_text : "";
    const char* b = other.m_text ? other.m_text : "";
    return std::strncmp(a, b, m_length) == 0 && m_nameType == other.m_nameType &&
           m_mechType == other.m_mechType;
}

PYXZEPHInternalName& PYXZEPHInternalName::operator=(const PYXZEPHInternalName& other) {
    ZEPH_NAME_SENTRY("operator=");
    if (&other == this)
        return *this;
    PairLock lock(m_mutex, other.m_mutex);
    char* text = nullptr;
    if (other.m_text) {
        text = static_cast<char*>(std::malloc(std::size_t(other.m_length) + 1));
        if (!text)
            throw PYXBadAlloc();
        std::memcpy(text, other.m_text, std::size_t(other.m_length) + 1);
    }
    std::free(m_text);
    m_text = text;
    m_length = other.m_length;
    m_nameType = other.m_nameType;
    m_mechType = other.m_mechType;
    return *this;
}
