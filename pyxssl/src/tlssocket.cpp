// A socket handle (tlssocket.h): its attributes, the handshake, data and close.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string.h>

#include "asnx509certificate.h"
#include "certinfo.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxkryutility.h"
#include "pyxvalmanager.h"
#include "ssl2record.h"
#include "tlsconnection.h"
#include "tlshandshake.h"
#include "tlssocket.h"
#include "tlskeys.h"
#include "tlskeystore.h"
#include "tlstrace.h"
#include "tlsvalidation.h"

namespace {

std::string derOf(const PYXASNObject& o) {
    PYXBuffer b = PYXASNUtility::getDEREncoding(o);
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

std::string derOf(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// The issuers sent after the own certificate, nearest first, the root left out.
std::vector<std::string> issuersOf(const TLSValidation& validation, const std::string& own) {
    std::vector<std::string> out;
    if (!validation.manager())
        return out;
    try {
        PYXASNx509Certificate leaf;
        PYXASNUtility::setDEREncoding(
            PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(own.data())),
                          static_cast<std::uint32_t>(own.size())),
            leaf);
        PYXRCPair<PYXASNCertificateContainer*> chain =
            validation.manager()->buildCertificateChain(leaf, nullptr);
        std::unique_ptr<PYXASNCertificateContainer> owned(chain.value);
        if (chain.rc != 0 || !owned)
            return out;
        bool rootFirst = false;
        for (unsigned i = 0; i < owned->size(); ++i) {
            const PYXASNx509Certificate& c = *(*owned)[i];
            std::string der = derOf(c);
            bool selfIssued = derOf(c.tbsCertificate.subject) == derOf(c.tbsCertificate.issuer);
            if (i == 0 && selfIssued && der != own)
                rootFirst = true;
            if (der == own || selfIssued)
                continue;
            out.push_back(der);
        }
        if (rootFirst)
            std::reverse(out.begin(), out.end());
    } catch (const PYXException& e) {
        tlsTraceText(__FILE__, __LINE__, PYXTRACE_EXCEPTION,
                     "no issuer chain, error " + std::to_string(e.getError()));
        out.clear();
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The socket's list as codes; 422 for an unknown one.
int parseSuites(const std::string& list, std::vector<std::uint8_t>& out) {
    if (list.size() % 2 != 0)
        return PYX_ERROR_BAD_V3_CIPHER;
    for (std::size_t i = 0; i < list.size(); i += 2) {
        int hi = hexDigit(list[i]);
        int lo = hexDigit(list[i + 1]);
        if (hi < 0 || lo < 0)
            return PYX_ERROR_BAD_V3_CIPHER;
        std::uint8_t code = static_cast<std::uint8_t>(hi << 4 | lo);
        if (code == 0)
            continue;
        if (!tlsSuite(code))
            return PYX_ERROR_BAD_V3_CIPHER;
        out.push_back(code);
    }
    return PYX_OK;
}

}  // namespace

TLSSocket::TLSSocket(std::shared_ptr<TLSEnvironment> environment)
    : TLSHandleObject(Kind::Socket), m_environment(std::move(environment)) {
    std::lock_guard<std::mutex> lock(m_environment->m_mutex);
    const TLSEnvironment::Settings& s = m_environment->m_settings;
    m_sessionType = s.sessionType;
    m_cipherV2 = s.cipherV2;
    m_cipherV3 = s.cipherV3;
    m_cipherTLSv1 = s.cipherTLSv1;
    for (int id : {PYX_KEYRING_LABEL, PYX_V2_CIPHER_SPECS, PYX_V3_CIPHER_SPECS}) {
        if (const std::string* v = m_environment->m_texts.text(id))
            m_texts.setText(id, *v);
    }
}

TLSSocket::~TLSSocket() = default;

int TLSSocket::setBuffer(int id, const char* text, int length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handshakeDone)
        return PYX_INVALID_STATE;
    if (!tlsattr::isSocketText(id))
        return PYX_ATTRIBUTE_INVALID_ID;
    return m_texts.setChecked(id, text, length);
}

int TLSSocket::getBuffer(int id, const char** text, int* length) {
    if (text)
        *text = nullptr;
    if (length)
        *length = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (id) {
    case PYX_CONNECTION_CIPHER:
    case PYX_CONNECTION_PROTOCOL:
    case PYX_SESSION_ID:
        // Written by the handshake only.
        if (!m_handshakeDone)
            return PYX_INVALID_STATE;
        return tlsattr::answerText(m_texts.text(id), text, length);
    default:
        if (!tlsattr::isSocketText(id))
            return PYX_ATTRIBUTE_INVALID_ID;
        return tlsattr::answerText(m_texts.text(id), text, length);
    }
}

int TLSSocket::setNumeric(int id, int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handshakeDone)
        return PYX_INVALID_STATE;
    if (id != PYX_FD)
        return PYX_ATTRIBUTE_INVALID_ID;
    if (value < 0)
        return PYX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
    m_fd = value;
    return PYX_OK;
}

int TLSSocket::setEnum(int id, int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handshakeDone)
        return PYX_INVALID_STATE;
    int* field = nullptr;
    switch (id) {
    case PYX_SESSION_TYPE: field = &m_sessionType; break;
    case PYX_CIPHER_V2: field = &m_cipherV2; break;
    case PYX_CIPHER_V3: field = &m_cipherV3; break;
    default: return PYX_ATTRIBUTE_INVALID_ID;
    }
    if (!tlsattr::validEnum(id, value))
        return PYX_ATTRIBUTE_INVALID_ENUMERATION;
    *field = value;
    return PYX_OK;
}

int TLSSocket::getEnum(int id, int* value) {
    if (!value)
        return PYX_INTERNAL_ERROR;
    *value = PYX_ENUM_UNDEFINED;
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (id) {
    case PYX_SESSION_TYPE: *value = m_sessionType; return PYX_OK;
    case PYX_CIPHER_V2: *value = m_cipherV2; return PYX_OK;
    case PYX_CIPHER_V3: *value = m_cipherV3; return PYX_OK;
    case PYX_SESSION_ID_NEW:
        if (!m_handshakeDone)
            return PYX_INVALID_STATE;
        *value = m_sessionIdNew;
        return PYX_OK;
    default: return PYX_ATTRIBUTE_INVALID_ID;
    }
}

bool TLSSocket::handshakeDone() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handshakeDone;
}

int TLSSocket::descriptor() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd;
}

int TLSSocket::certInfo(int id, pyx_cert_info_element** elements, int* count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_handshakeDone)
        return PYX_INVALID_STATE;
    if (id != PYX_LOCAL_CERT_INFO && id != PYX_PARTNER_CERT_INFO)
        return PYX_ATTRIBUTE_INVALID_ID;
    if (!elements || !count)
        return PYX_INTERNAL_ERROR;
    if (id == PYX_LOCAL_CERT_INFO)
        return m_environment->certInfo(id, elements, count);
    if (m_peerCertificate.empty()) {
        *elements = nullptr;
        *count = 0;
        return PYX_OK;
    }
    if (!m_peerCertInfo) {
        auto info = std::make_unique<TLSCertInfo>();
        int rc = info->build(reinterpret_cast<const unsigned char*>(m_peerCertificate.data()),
                             m_peerCertificate.size());
        if (rc != PYX_OK)
            return rc;
        m_peerCertInfo = std::move(info);
    }
    *elements = m_peerCertInfo->elements();
    *count = m_peerCertInfo->count();
    return PYX_OK;
}

int TLSSocket::handshake() {
    std::lock_guard<std::mutex> io(m_ioMutex);
    auto config = std::make_unique<TLSHandshakeConfig>();
    int fd;
    const TLSKeyStore::Key* ownKey = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_handshakeDone)
            return PYX_INVALID_STATE;
        fd = m_fd;
        config->sessionType = m_sessionType;
        const std::string* list = m_texts.text(PYX_V3_CIPHER_SPECS);
        int rc = parseSuites(list ? *list : std::string(), config->suites);
        if (rc != PYX_OK)
            return rc;
        // The SSL 2.0 list is checked before any byte is read.
        const std::string* v2 = m_texts.text(PYX_V2_CIPHER_SPECS);
        if (v2)
            for (char c : *v2)
                if (!ssl2::kindOfListChar(c))
                    return PYX_ERROR_BAD_V2_CIPHER;
        config->v2Kinds = v2 ? *v2 : std::string();
        config->ssl2 = !config->v2Kinds.empty() && m_cipherV2 == PYX_CIPHER_V2_ENABLED;
        const bool anySuite = list && !list->empty();
        config->ssl3 = anySuite && m_cipherV3 == PYX_CIPHER_V3_ENABLED;
        config->tls1 = anySuite && m_cipherTLSv1 == PYX_CIPHER_TLSV1_ENABLED;
        const TLSKeyStore* store = m_environment->keyStore();
        const std::string* label = m_texts.text(PYX_KEYRING_LABEL);
        const TLSKeyStore::Key* key = nullptr;
        if (label && !label->empty()) {
            for (const TLSKeyStore::Key& k : store->keys())
                if (k.label == *label)
                    key = &k;
            if (!key)
                return PYX_ERROR_BAD_KEYFILE_LABEL;
        } else {
            key = &store->ownKey();
        }
        if (key->isRSA) {
            ownKey = key;
            config->ownCertificate = derOf(key->certificate);
            config->ownPrivateKey = derOf(key->privateKey);
            config->ownDecryptors = key->decryptors.get();
            config->ownModulusBits = key->modulusBits;
        } else if (config->sessionType != PYX_SESSION_TYPE_CLIENT) {
            return PYX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE;
        }
    }
    if (fd < 0)
        return PYX_ERROR_IO;
    config->factory = m_environment->validation()->factory();
    config->environment = m_environment.get();
    if (ownKey && !config->ownCertificate.empty()) {
        TLSKeyStore::Key::Issuers& issuers = *ownKey->issuers;
        std::call_once(issuers.found, [&] {
            issuers.ders = issuersOf(*m_environment->validation(), config->ownCertificate);
        });
        config->ownChain = issuers.ders;
    }
    const bool nonBlocking = m_environment->settings().nonBlockingSockets;
    auto connection = std::make_unique<TLSConnection>(std::move(config), fd, nonBlocking);
    int rc = connection->handshake();
    if (rc != PYX_OK)
        return rc;
    const TLSHandshakeResult& r = connection->result();
    std::lock_guard<std::mutex> lock(m_mutex);
    char cipher[3];
    std::snprintf(cipher, sizeof cipher, r.version == kSSL2Version ? "%X" : "%02X", r.suite);
    m_texts.setText(PYX_CONNECTION_CIPHER, cipher);
    m_texts.setText(PYX_CONNECTION_PROTOCOL, r.version == kSSL2Version  ? "SSLV2"
                                             : r.version == kTLS1Version ? "TLSV1"
                                                                         : "SSLV3");
    m_texts.setText(PYX_SESSION_ID, certinfo::base64(r.sessionId));
    m_sessionIdNew = r.resumed ? PYX_SESSION_ID_NEW_FALSE : PYX_SESSION_ID_NEW_TRUE;
    m_peerCertificate = r.peerCertificate;
    m_connection = std::move(connection);
    m_handshakeDone = true;
    return PYX_OK;
}

int TLSSocket::read(char* buffer, int size, int* length) {
    std::lock_guard<std::mutex> io(m_ioMutex);
    if (!m_connection)
        return PYX_INVALID_STATE;
    return m_connection->read(buffer, size, *length);
}

int TLSSocket::write(const char* buffer, int size, int* length) {
    std::lock_guard<std::mutex> io(m_ioMutex);
    if (!m_connection)
        return PYX_INVALID_STATE;
    return m_connection->write(buffer, size, *length);
}

void TLSSocket::closeConnection() {
    std::lock_guard<std::mutex> io(m_ioMutex);
    if (m_connection)
        m_connection->close();
}
