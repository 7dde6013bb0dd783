// Environments (tlsenvironment.h).
#include "tlsenvironment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string.h>

#include "pyxstashfile.h"
#include "certinfo.h"
#include "tlsconnection.h"
#include "pyxexception.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxkryutility.h"
#include "sessioncache.h"
#include "tlskeystore.h"
#include "tlsvalidation.h"
#include "tlstrace.h"

// ---- TLSSecret ----

void TLSSecret::assign(const char* text, std::size_t length) {
    clear();
    m_bytes.assign(text, text + length);
}

void TLSSecret::clear() {
    if (!m_bytes.empty())
        explicit_bzero(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
    m_bytes.shrink_to_fit();
}

const std::string* TLSAttributes::text(int id) const {
    auto it = m_texts.find(id);
    return it == m_texts.end() ? nullptr : &it->second;
}

namespace tlsattr {

int readText(const char* text, int length, std::string& out) {
    out.clear();
    if (length < 0)
        return PYX_ATTRIBUTE_INVALID_LENGTH;
    if (!text)
        return PYX_OK;
    std::size_t n = length == 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    if (std::memchr(text, '\0', n))
        return PYX_ATTRIBUTE_INVALID_LENGTH;
    out.assign(text, n);
    return PYX_OK;
}

std::size_t maxLength(int id) {
    switch (id) {
    case PYX_V2_CIPHER_SPECS:
        return 15;
    case PYX_V3_CIPHER_SPECS:
        return 31;
    default:
        return 0;
    }
}

bool isSocketText(int id) {
    return id == PYX_USER_DATA || id == PYX_KEYRING_LABEL || id == PYX_V2_CIPHER_SPECS ||
           id == PYX_V3_CIPHER_SPECS;
}

bool validEnum(int id, int value) {
    switch (id) {
    case PYX_CLIENT_AUTH_TYPE:
        return value == PYX_CLIENT_AUTH_FULL || value == PYX_CLIENT_AUTH_ALTERNATE;
    case PYX_SESSION_TYPE:
        return value == PYX_SESSION_TYPE_CLIENT || value == PYX_SESSION_TYPE_SERVER ||
               value == PYX_SESSION_TYPE_SERVER_CLIENT_AUTH;
    case PYX_CIPHER_V2:
        return value == PYX_CIPHER_V2_ENABLED || value == PYX_CIPHER_V2_DISABLED;
    case PYX_CIPHER_V3:
        return value == PYX_CIPHER_V3_ENABLED || value == PYX_CIPHER_V3_DISABLED;
    default:
        return false;
    }
}

int checkedText(int id, const char* text, int length, std::string& out) {
    int rc = readText(text, length, out);
    if (rc != PYX_OK)
        return rc;
    std::size_t max = maxLength(id);
    if (max != 0 && out.size() > max)
        return PYX_ATTRIBUTE_INVALID_LENGTH;
    return PYX_OK;
}

int answerText(const std::string* value, const char** text, int* length) {
    if (!text || !length)
        return PYX_INTERNAL_ERROR;
    static const char empty[] = "";
    *text = value ? value->c_str() : empty;
    *length = value ? static_cast<int>(value->size()) : 0;
    return PYX_OK;
}

}  // namespace tlsattr

int TLSAttributes::setChecked(int id, const char* text, int length) {
    std::string value;
    int rc = tlsattr::checkedText(id, text, length, value);
    if (rc != PYX_OK)
        return rc;
    setText(id, std::move(value));
    return PYX_OK;
}

namespace {

bool isEnvironmentText(int id) {
    switch (id) {
    case PYX_KEYRING_FILE:
    case PYX_KEYRING_LABEL:
    case PYX_KEYRING_STASH_FILE:
    case PYX_V2_CIPHER_SPECS:
    case PYX_V3_CIPHER_SPECS:
    case 209:
    case 210:
    case 211:
    case 213:
        return true;
    default:
        return false;
    }
}

// A decimal of the whole variable, else false.
bool parseDecimal(const char* text, int& value) {
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    value = static_cast<int>(v);
    return true;
}

struct TextVariable {
    const char* name;
    int id;
};
const TextVariable kTextVariables[] = {
    {"PYX_KEYRING_FILE", PYX_KEYRING_FILE},
    {"PYX_KEYRING_LABEL", PYX_KEYRING_LABEL},
    {"PYX_KEYRING_STASH_FILE", PYX_KEYRING_STASH_FILE},
    {"PYX_V2_CIPHER_SPECS", PYX_V2_CIPHER_SPECS},
    {"PYX_V3_CIPHER_SPECS", PYX_V3_CIPHER_SPECS},
};
const TextVariable kNumericVariables[] = {
    {"PYX_V2_SESSION_TIMEOUT", PYX_V2_SESSION_TIMEOUT},
    {"PYX_V3_SESSION_TIMEOUT", PYX_V3_SESSION_TIMEOUT},
};
const TextVariable kEnumVariables[] = {
    {"PYX_CLIENT_AUTH_TYPE", PYX_CLIENT_AUTH_TYPE},
    {"PYX_SESSION_TYPE", PYX_SESSION_TYPE},
    {"PYX_CIPHER_V2", PYX_CIPHER_V2},
    {"PYX_CIPHER_V3", PYX_CIPHER_V3},
};

void traceIgnored(const char* name, int rc) {
    tlsTraceText(__FILE__, __LINE__, PYXTRACE_MESSAGE,
                 std::string("environment variable ") + name + " ignored, code " +
                     std::to_string(rc));
}

}  // namespace

// ---- TLSEnvironment ----

TLSEnvironment::TLSEnvironment() : TLSHandleObject(Kind::Environment) {}
TLSEnvironment::~TLSEnvironment() = default;

int TLSEnvironment::open() {
    pyx_cipher_info info{};
    if (vrel_get_cipher_info(2, &info, nullptr) != 0)
        return PYX_OPEN_CIPHER_ERROR;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.setText(PYX_V3_CIPHER_SPECS,
                    std::string(info.v3_cipher_specs,
                                strnlen(info.v3_cipher_specs, sizeof info.v3_cipher_specs)));
    m_texts.setText(PYX_V2_CIPHER_SPECS,
                    std::string(info.v2_cipher_specs,
                                strnlen(info.v2_cipher_specs, sizeof info.v2_cipher_specs)));
    applyVariables();
    return PYX_OK;
}

void TLSEnvironment::applyVariables() {
    for (const TextVariable& v : kTextVariables) {
        const char* value = std::getenv(v.name);
        if (!value)
            continue;
        int rc = setBufferLocked(v.id, value, 0);
        if (rc != PYX_OK)
            traceIgnored(v.name, rc);
    }
    for (const TextVariable& v : kNumericVariables) {
        const char* value = std::getenv(v.name);
        if (!value)
            continue;
        int n = 0;
        int rc = parseDecimal(value, n) ? setNumericLocked(v.id, n)
                                        : PYX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
        if (rc != PYX_OK)
            traceIgnored(v.name, rc);
    }
    for (const TextVariable& v : kEnumVariables) {
        const char* value = std::getenv(v.name);
        if (!value)
            continue;
        int n = 0;
        int rc = parseDecimal(value, n) ? setEnumLocked(v.id, n)
                                        : PYX_ATTRIBUTE_INVALID_ENUMERATION;
        if (rc != PYX_OK)
            traceIgnored(v.name, rc);
    }
    if (const char* value = std::getenv("PYX_CIPHER_TLSV1")) {
        int n = 0;
        if (parseDecimal(value, n) &&
            (n == PYX_CIPHER_TLSV1_ENABLED || n == PYX_CIPHER_TLSV1_DISABLED))
            m_settings.cipherTLSv1 = n;
        else
            traceIgnored("PYX_CIPHER_TLSV1", PYX_ATTRIBUTE_INVALID_ENUMERATION);
    }
    if (const char* value = std::getenv("VREL_USING_NON_BLOCKING_SOCKET"))
        m_settings.nonBlockingSockets = *value != '\0' && std::strcmp(value, "0") != 0;
}

int TLSEnvironment::setBuffer(int id, const char* text, int length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_initialised)
        return PYX_INVALID_STATE;
    return setBufferLocked(id, text, length);
}

int TLSEnvironment::setBufferLocked(int id, const char* text, int length) {
    if (id != PYX_KEYRING_PW && !isEnvironmentText(id))
        return PYX_ATTRIBUTE_INVALID_ID;
    if (id == PYX_KEYRING_PW) {
        if (length < 0)
            return PYX_ATTRIBUTE_INVALID_LENGTH;
        if (!text) {
            m_password.clear();
            return PYX_OK;
        }
        std::size_t n = length == 0 ? std::strlen(text) : static_cast<std::size_t>(length);
        if (std::memchr(text, '\0', n))
            return PYX_ATTRIBUTE_INVALID_LENGTH;
        m_password.assign(text, n);
        return PYX_OK;
    }
    return m_texts.setChecked(id, text, length);
}

int TLSEnvironment::getBuffer(int id, const char** text, int* length) {
    if (text)
        *text = nullptr;
    if (length)
        *length = 0;
    if (!isEnvironmentText(id))
        return PYX_ATTRIBUTE_INVALID_ID;
    std::lock_guard<std::mutex> lock(m_mutex);
    return tlsattr::answerText(m_texts.text(id), text, length);
}

int TLSEnvironment::setNumeric(int id, int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_initialised)
        return PYX_INVALID_STATE;
    return setNumericLocked(id, value);
}

int TLSEnvironment::setNumericLocked(int id, int value) {
    switch (id) {
    case PYX_V2_SESSION_TIMEOUT:
        if (value < 0 || value > 100)
            return PYX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
        m_settings.v2Timeout = value;
        return PYX_OK;
    case PYX_V3_SESSION_TIMEOUT:
        if (value < 0 || value > 86400)
            return PYX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
        m_settings.v3Timeout = value;
        return PYX_OK;
    default:
        return PYX_ATTRIBUTE_INVALID_ID;
    }
}

int TLSEnvironment::setEnum(int id, int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_initialised)
        return PYX_INVALID_STATE;
    return setEnumLocked(id, value);
}

int TLSEnvironment::setEnumLocked(int id, int value) {
    int* field = nullptr;
    switch (id) {
    case PYX_CLIENT_AUTH_TYPE: field = &m_settings.clientAuth; break;
    case PYX_SESSION_TYPE: field = &m_settings.sessionType; break;
    case PYX_CIPHER_V2: field = &m_settings.cipherV2; break;
    case PYX_CIPHER_V3: field = &m_settings.cipherV3; break;
    default: return PYX_ATTRIBUTE_INVALID_ID;
    }
    if (!tlsattr::validEnum(id, value))
        return PYX_ATTRIBUTE_INVALID_ENUMERATION;
    *field = value;
    return PYX_OK;
}

int TLSEnvironment::getEnum(int id, int* value) {
    if (!value)
        return PYX_INTERNAL_ERROR;
    *value = PYX_ENUM_UNDEFINED;
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (id) {
    case PYX_CLIENT_AUTH_TYPE: *value = m_settings.clientAuth; return PYX_OK;
    case PYX_SESSION_TYPE: *value = m_settings.sessionType; return PYX_OK;
    case PYX_CIPHER_V2: *value = m_settings.cipherV2; return PYX_OK;
    case PYX_CIPHER_V3: *value = m_settings.cipherV3; return PYX_OK;
    default: return PYX_ATTRIBUTE_INVALID_ID;
    }
}

TLSEnvironment::Settings TLSEnvironment::settings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

std::string TLSEnvironment::textOr(int id, const char* fallback) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string* v = m_texts.text(id);
    return v ? *v : std::string(fallback);
}

bool TLSEnvironment::initialised() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialised;
}

bool TLSEnvironment::passwordSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_password.empty();
}

// ---- initialisation and certificate information ----

int TLSEnvironment::initialise() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_initialised) {
        m_password.clear();
        return PYX_INVALID_STATE;
    }
    int rc = initialiseLocked();
    m_password.clear();
    if (rc == PYX_OK)
        m_initialised = true;
    return rc;
}

int TLSEnvironment::certInfo(int id, pyx_cert_info_element** elements, int* count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised)
        return PYX_INVALID_STATE;
    if (id != PYX_LOCAL_CERT_INFO)
        return PYX_ATTRIBUTE_INVALID_ID;
    if (!elements || !count)
        return PYX_INTERNAL_ERROR;
    if (!m_localCertInfo) {
        const PYXBuffer& der = m_keyStore->ownKey().certificate;
        auto info = std::make_unique<TLSCertInfo>();
        int rc = info->build(der.getValue(), der.getLength());
        if (rc != PYX_OK)
            return rc;
        m_localCertInfo = std::move(info);
    }
    *elements = m_localCertInfo->elements();
    *count = m_localCertInfo->count();
    return PYX_OK;
}

int TLSEnvironment::initialiseLocked() {
    // The password: the attribute, else the stash file.
    char stashed[pyxstash::kFileSize];
    std::memset(stashed, 0, sizeof stashed);
    const char* password = nullptr;
    std::size_t passwordLength = 0;
    const std::string* stashFile = m_texts.text(PYX_KEYRING_STASH_FILE);
    if (!m_password.empty()) {
        password = m_password.data();
        passwordLength = m_password.size();
    } else if (stashFile && !stashFile->empty()) {
        int n = pyxstash::readPassword(stashFile->c_str(), stashed);
        if (n < 0)
            return PYX_KEYRING_OPEN_ERROR;
        password = stashed;
        passwordLength = static_cast<std::size_t>(n);
    } else {
        return PYX_NO_KEYFILE_PASSWORD;
    }
    const std::string* keyFile = m_texts.text(PYX_KEYRING_FILE);
    const std::string* label = m_texts.text(PYX_KEYRING_LABEL);
    if (label && label->empty())
        label = nullptr;
    auto validation = std::make_unique<TLSValidation>();
    int rc = validation->attachFactory();
    auto store = std::make_unique<TLSKeyStore>();
    if (rc == PYX_OK)
        rc = keyFile ? store->open(*keyFile, password, passwordLength, label,
                                   validation->factory())
                     : PYX_KEYRING_OPEN_ERROR;
    explicit_bzero(stashed, sizeof stashed);
    if (rc != PYX_OK)
        return rc;
    m_keyStore = std::move(store);
    m_validation = std::move(validation);
    rc = makeTempKeys();
    if (rc == PYX_OK)
        rc = m_validation->build(m_keyStore->database());
    if (rc != PYX_OK) {
        m_tempKey512.reset();
        m_tempKey1024.reset();
        m_keyStore.reset();
        m_validation.reset();
        return rc;
    }
    m_v2Cache = std::make_unique<TLSSessionCache>(m_settings.v2CacheSize, m_settings.v2Timeout);
    m_v3Cache = std::make_unique<TLSSessionCache>(m_settings.v3CacheSize, m_settings.v3Timeout);
    return PYX_OK;
}

namespace {

// Whether a list of two-character codes holds one of the given codes.
bool listsCode(const std::string* list, std::initializer_list<const char*> codes) {
    if (!list)
        return false;
    for (std::size_t i = 0; i + 1 < list->size(); i += 2) {
        for (const char* c : codes)
            if (list->compare(i, 2, c) == 0)
                return true;
    }
    return false;
}

}  // namespace

int TLSEnvironment::makeTempKeys() {
    const std::string* v3 = m_texts.text(PYX_V3_CIPHER_SPECS);
    unsigned longest = 0;
    for (const TLSKeyStore::Key& k : m_keyStore->keys())
        if (k.isRSA && k.modulusBits > longest)
            longest = k.modulusBits;
    try {
        if (listsCode(v3, {"03", "06"}) && longest > 512)
            m_tempKey512 = std::make_unique<PYXKRYKeyPair>(
                PYXKRYUtility::generateKeyPair_RSA(512, m_validation->factory()));
        if (listsCode(v3, {"62", "64"}) && longest > 1024)
            m_tempKey1024 = std::make_unique<PYXKRYKeyPair>(
                PYXKRYUtility::generateKeyPair_RSA(1024, m_validation->factory()));
    } catch (const PYXException& e) {
        tlsTraceText(__FILE__, __LINE__, PYXTRACE_EXCEPTION,
                     "temporary key not made, error " + std::to_string(e.getError()));
        return PYX_RSA_TEMP_KEY_PAIR;
    }
    return PYX_OK;
}

bool TLSEnvironment::exportKey(unsigned bits, std::string& publicKeyInfo,
                               std::string& privateKeyInfo) {
    std::lock_guard<std::mutex> lock(m_tempKeyMutex);
    std::unique_ptr<PYXKRYKeyPair>& key = bits == 512 ? m_tempKey512 : m_tempKey1024;
    std::time_t& made = bits == 512 ? m_tempKeyTime512 : m_tempKeyTime1024;
    if (!key)
        return false;
    std::time_t now = std::time(nullptr);
    if (made == 0)
        made = now;
    // A short key kept long could be factored: an hour at most.
    if (now - made >= 3600) {
        try {
            *key = PYXKRYUtility::generateKeyPair_RSA(bits, m_validation->factory());
            made = now;
        } catch (const PYXException& e) {
            tlsTraceText(__FILE__, __LINE__, PYXTRACE_EXCEPTION,
                         "temporary key not replaced, error " + std::to_string(e.getError()));
        }
    }
    auto der = [](const PYXBuffer& b) {
        return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
    };
    publicKeyInfo = der(key->getPublicKey().getKeyBlob());
    privateKeyInfo = der(key->getPrivateKey().getKeyBlob());
    return true;
}
