// The SSL 2.0 server handshake (ssl2server.h).
#include "ssl2server.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxkryutility.h"
#include "pyxtlsapi.h"
#include "sessioncache.h"
#include "tlsbytes.h"
#include "tlsio.h"

namespace ssl2 {

namespace {

constexpr std::size_t kConnectionIdLength = 16;
constexpr std::size_t kSessionIdLength = 16;
constexpr std::size_t kCertChallengeLength = 16;
constexpr std::size_t kMaxClientCertificate = 32 * 1024;

int sendError(RecordLayer& records, std::uint16_t code) {
    const std::uint8_t m[3] = {kError, static_cast<std::uint8_t>(code >> 8),
                               static_cast<std::uint8_t>(code)};
    return records.write(m, sizeof m);
}

bool offers(const ClientHello& hello, const Kind& kind) {
    for (std::size_t i = 0; i + 3 <= hello.specs.size(); i += 3)
        if (std::memcmp(hello.specs.data() + i, kind.bytes, 3) == 0)
            return true;
    return false;
}

bool listHas(const std::string& list, int code) {
    for (char c : list)
        if (kindOfListChar(c) == code)
            return true;
    return false;
}

// The client's signature over both keys, the certificate challenge and the
// server's certificate, MD5 with RSA.
bool clientSignatureGood(const Crypto& crypto, const Bytes& certificate, const Bytes& response,
                         const SecretBytes& material, const Bytes& challenge,
                         const Bytes& serverCertificate) {
    try {
        PYXASNx509Certificate cert;
        PYXBuffer der(static_cast<unsigned>(certificate.size()), certificate.data());
        PYXASNUtility::setDEREncoding(der.get(), cert);
        PYXKRYKey key = PYXKRYUtility::convertPublicKey(cert.tbsCertificate.subjectPublicKeyInfo);
        if (key.getAlgorithm() != PYXKRYKey::ALGORITHM_RSA)
            return false;
        PYXBuffer data(static_cast<unsigned>(material.size()), material.data());
        data.append(static_cast<unsigned>(challenge.size()), challenge.data());
        data.append(static_cast<unsigned>(serverCertificate.size()), serverCertificate.data());
        data.setSensitiveData();
        PYXBuffer signature(static_cast<unsigned>(response.size()), response.data());
        return PYXKRYUtility::verifyData_MD5WithRSA(key, data.get(), signature.get(),
                                                    &crypto.factory());
    } catch (...) {
        return false;
    }
}

}  // namespace

std::function<bool(const Bytes& in, SecretBytes& out)> rawRSADecrypt(const std::uint8_t* der,
                                                                     std::size_t length) {
    const unsigned char* p = der;
    EVP_PKEY* raw = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(length));
    const bool rsa = raw && EVP_PKEY_is_a(raw, "RSA");
    EVP_PKEY_free(raw);
    if (!rsa)
        return nullptr;
    auto key = std::make_shared<std::string>(reinterpret_cast<const char*>(der), length);
    auto decryptors = std::make_shared<tlscrypto::RSADecryptors>();
    return [key, decryptors](const Bytes& in, SecretBytes& out) {
        return decryptors->decrypt(*key, in.data(), in.size(), out);
    };
}

int parseClientHello(const Bytes& m, ClientHello& out) {
    TLSReader r(m.data(), m.size());
    std::uint8_t type = 0;
    std::uint16_t specs = 0, sid = 0, challenge = 0;
    if (!r.u8(type) || type != kClientHello || !r.u16(out.version) || !r.u16(specs) ||
        !r.u16(sid) || !r.u16(challenge))
        return PYX_ERROR_BAD_MESSAGE;
    const std::uint8_t *p = nullptr, *q = nullptr, *c = nullptr;
    if (specs == 0 || specs % 3 != 0 || (sid != 0 && sid != 16) || challenge < 16 ||
        challenge > 32 || !r.bytes(specs, p) || !r.bytes(sid, q) || !r.bytes(challenge, c) ||
        !r.empty())
        return PYX_ERROR_BAD_MESSAGE;
    out.specs.assign(p, p + specs);
    out.sessionId.assign(q, q + sid);
    out.challenge.assign(c, c + challenge);
    return PYX_OK;
}

int parseClientMasterKey(const Bytes& m, const std::string& offered, std::size_t modulusBytes,
                         ClientMasterKey& out) {
    TLSReader r(m.data(), m.size());
    std::uint8_t type = 0;
    const std::uint8_t* kindBytes = nullptr;
    std::uint16_t clear = 0, encrypted = 0, keyArg = 0;
    if (!r.u8(type) || type != kClientMasterKey || !r.bytes(3, kindBytes) || !r.u16(clear) ||
        !r.u16(encrypted) || !r.u16(keyArg))
        return PYX_ERROR_BAD_MESSAGE;
    const Kind* kind = kindByBytes(kindBytes);
    if (!kind || !listHas(offered, kind->code))
        return PYX_ERROR_BAD_MESSAGE;
    const std::uint8_t *c = nullptr, *e = nullptr, *a = nullptr;
    if (clear != kind->clearBytes || keyArg != kind->keyArg || encrypted != modulusBytes ||
        !r.bytes(clear, c) || !r.bytes(encrypted, e) || !r.bytes(keyArg, a) || !r.empty())
        return PYX_ERROR_BAD_MESSAGE;
    out.kind = kind;
    out.clearKey.assign(c, c + clear);
    out.encryptedKey.assign(e, e + encrypted);
    out.keyArg.assign(a, a + keyArg);
    return PYX_OK;
}

SecretBytes recoverSecret(const SecretBytes& block, std::size_t secretLength, bool rollbackCheck,
                          const SecretBytes& fallback) {
    const std::size_t k = block.size();
    SecretBytes out(secretLength);
    if (fallback.size() != secretLength) {
        std::copy_n(fallback.begin(), std::min(fallback.size(), secretLength), out.begin());
        return out;
    }
    // The only acceptable form: 00 02, nonzero padding of at least eight
    // bytes, 00, then exactly the secret.
    std::uint32_t good = tlscrypto::pkcs1Type2Mask(block.data(), k, secretLength);
    if (rollbackCheck && k >= secretLength + 11) {
        std::uint32_t threes = 0;
        for (std::size_t i = k - secretLength - 9; i < k - secretLength - 1; ++i)
            threes |= block[i] ^ 3u;
        good &= ~tlsct::zeroMask(threes);
    }
    if (k < secretLength + 11)
        return fallback;
    tlscrypto::selectBytes(good, block.data() + k - secretLength, fallback.data(), secretLength,
                           out.data());
    return out;
}

namespace {

// One server handshake after the CLIENT-HELLO, its steps in the order of
// the messages; each answers 0 or the API's code.
class ServerHandshake {
public:
    ServerHandshake(RecordLayer& records, const ClientHello& hello, const ServerConfig& config)
        : m_records(records), m_hello(hello), m_config(config), m_crypto(*config.crypto) {}

    int run(ServerResult& result) {
        m_hit = findCachedSession();
        m_connectionId.resize(kConnectionIdLength);
        m_crypto.random(m_connectionId.data(), m_connectionId.size());
        if (int rc = sendServerHello())
            return rc;
        if (m_hit)
            takeCachedKeys();
        else if (int rc = receiveMasterKey())
            return rc;
        if (int rc = verifyEachOther())
            return rc;
        if (m_hit)
            m_peer.assign(m_cached.peerCertificate.begin(), m_cached.peerCertificate.end());
        else if (m_config.requestCertificate)
            if (int rc = requestCertificate())
                return rc;
        if (int rc = sendServerFinished())
            return rc;
        if (!m_hit && m_config.cache)
            cacheSession();
        result.kind = m_kind->code;
        result.sessionId = std::move(m_sessionId);
        result.resumed = m_hit;
        result.peerCertificate = std::move(m_peer);
        return PYX_OK;
    }

private:
    int write(TLSWriter& w) { return m_records.write(w.data().data(), w.data().size()); }

    // A live SSL 2.0 session whose kind is still allowed and offered.
    bool findCachedSession() {
        if (!m_config.cache || m_hello.sessionId.size() != kSessionIdLength)
            return false;
        std::string id(m_hello.sessionId.begin(), m_hello.sessionId.end());
        if (!m_config.cache->find(id, m_cached) || m_cached.protocol != kSessionProtocol)
            return false;
        const Kind* k = kindByCode(m_cached.cipher);
        if (!(k && listHas(m_config.kinds, k->code) && offers(m_hello, *k) &&
              m_cached.masterSecret.size() == k->keyBytes + k->keyArg))
            return false;
        m_kind = k;
        return true;
    }

    // Resumed: no certificate and no kinds; else both, the kinds those the
    // socket allows and the client offers.
    int sendServerHello() {
        TLSWriter w;
        w.u8(kServerHello);
        if (m_hit) {
            w.u8(1);
            w.u8(0);
            w.u16(kSSL2Version);
            w.u16(0);
            w.u16(0);
            w.u16(static_cast<std::uint16_t>(m_connectionId.size()));
        } else {
            TLSWriter specs;
            for (char c : m_config.kinds) {
                const Kind* k = kindByCode(kindOfListChar(c));
                if (k && offers(m_hello, *k) && !listHas(m_offered, k->code)) {
                    specs.bytes(k->bytes, 3);
                    m_offered.push_back(c);
                }
            }
            if (specs.data().empty()) {
                sendError(m_records, kNoCipherError);
                return PYX_ERROR_NO_CIPHERS;
            }
            w.u8(0);
            w.u8(kCertificateTypeX509);
            w.u16(kSSL2Version);
            w.u16(static_cast<std::uint16_t>(m_config.certificate.size()));
            w.u16(static_cast<std::uint16_t>(specs.data().size()));
            w.u16(static_cast<std::uint16_t>(m_connectionId.size()));
            w.bytes(m_config.certificate.data(), m_config.certificate.size());
            w.bytes(specs.data().data(), specs.data().size());
        }
        w.bytes(m_connectionId.data(), m_connectionId.size());
        if (w.data().size() > m_records.maxData())
            return PYX_ERROR_BAD_CERTIFICATE;
        return write(w);
    }

    void takeCachedKeys() {
        const auto& s = m_cached.masterSecret;
        m_master.assign(s.begin(), s.begin() + m_kind->keyBytes);
        m_keyArg.assign(s.begin() + m_kind->keyBytes, s.end());
    }

    int receiveMasterKey() {
        Bytes message;
        if (int rc = m_records.read(message))
            return rc;
        ClientMasterKey cmk;
        if (int rc = parseClientMasterKey(message, m_offered, m_config.modulusBytes, cmk)) {
            sendError(m_records, kNoCipherError);
            return rc;
        }
        m_kind = cmk.kind;
        // Drawn first and used on every failure, so no answer tells a bad
        // block from a good one before CLIENT-FINISHED.
        SecretBytes fallback(m_kind->secretBytes());
        m_crypto.random(fallback.data(), fallback.size());
        SecretBytes block;
        if (!m_config.rsaDecrypt(cmk.encryptedKey, block))
            block.clear();
        SecretBytes secret =
            recoverSecret(block, m_kind->secretBytes(), m_config.rollbackCheck, fallback);
        m_master.resize(m_kind->keyBytes);
        std::copy(cmk.clearKey.begin(), cmk.clearKey.end(), m_master.begin());
        std::copy(secret.begin(), secret.end(), m_master.begin() + cmk.clearKey.size());
        m_keyArg = cmk.keyArg;
        return PYX_OK;
    }

    // Keys from the master key, SERVER-VERIFY with the challenge, then the
    // client's CLIENT-FINISHED with the connection id.
    int verifyEachOther() {
        m_material =
            keyMaterial(m_crypto, m_master, m_hello.challenge, m_connectionId, m_kind->keyBytes);
        SecretBytes serverWrite(m_material.begin(), m_material.begin() + m_kind->keyBytes);
        SecretBytes clientWrite(m_material.begin() + m_kind->keyBytes, m_material.end());
        if (!m_records.startCipher(*m_kind, clientWrite, serverWrite, m_keyArg))
            return PYX_ERROR_CRYPTO;
        TLSWriter verify;
        verify.u8(kServerVerify);
        verify.bytes(m_hello.challenge.data(), m_hello.challenge.size());
        if (int rc = write(verify))
            return rc;
        Bytes finished;
        if (int rc = m_records.read(finished))
            return rc;
        TLSReader r(finished.data(), finished.size());
        std::uint8_t type = 0;
        const std::uint8_t* id = nullptr;
        if (!r.u8(type) || type != kClientFinished || !r.bytes(m_connectionId.size(), id) ||
            !r.empty() || !tlsct::equalBytes(id, m_connectionId.data(), m_connectionId.size()))
            return PYX_ERROR_BAD_MAC;
        return PYX_OK;
    }

    // REQUEST-CERTIFICATE; the answer is a certificate signed over the keys
    // and the challenge, or the no-certificate error, which goes on without one.
    int requestCertificate() {
        Bytes challenge(kCertChallengeLength);
        m_crypto.random(challenge.data(), challenge.size());
        TLSWriter request;
        request.u8(kRequestCertificate);
        request.u8(kAuthMD5WithRSA);
        request.bytes(challenge.data(), challenge.size());
        if (int rc = write(request))
            return rc;
        Bytes answer;
        if (int rc = m_records.read(answer))
            return rc;
        TLSReader r(answer.data(), answer.size());
        std::uint8_t type = 0, certificateType = 0;
        std::uint16_t code = 0, certLength = 0, responseLength = 0;
        if (!r.u8(type))
            return PYX_ERROR_BAD_MESSAGE;
        if (type == kError && answer.size() == 3 && r.u16(code) && code == kNoCertificateError)
            return PYX_OK;
        const std::uint8_t *c = nullptr, *s = nullptr;
        if (type != kClientCertificate || !r.u8(certificateType) || !r.u16(certLength) ||
            !r.u16(responseLength) || certLength == 0 || certLength > kMaxClientCertificate ||
            !r.bytes(certLength, c) || !r.bytes(responseLength, s) || !r.empty())
            return PYX_ERROR_BAD_MESSAGE;
        if (certificateType != kCertificateTypeX509) {
            sendError(m_records, kUnsupportedCertificateTypeError);
            return PYX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE;
        }
        Bytes certificate(c, c + certLength);
        Bytes response(s, s + responseLength);
        if (!clientSignatureGood(m_crypto, certificate, response, m_material, challenge,
                                 m_config.certificate)) {
            sendError(m_records, kBadCertificateError);
            return PYX_ERROR_BAD_CERT_SIG;
        }
        if (m_config.validateClient) {
            if (int rc = m_config.validateClient(certificate)) {
                sendError(m_records, kBadCertificateError);
                return rc;
            }
        }
        m_peer = std::move(certificate);
        return PYX_OK;
    }

    // The resumed session's id, else a new one.
    int sendServerFinished() {
        if (m_hit) {
            m_sessionId = m_hello.sessionId;
        } else {
            m_sessionId.resize(kSessionIdLength);
            m_crypto.random(m_sessionId.data(), m_sessionId.size());
        }
        TLSWriter w;
        w.u8(kServerFinished);
        w.bytes(m_sessionId.data(), m_sessionId.size());
        return write(w);
    }

    void cacheSession() {
        TLSSession s;
        s.id.assign(m_sessionId.begin(), m_sessionId.end());
        // Reserved first: a growing copy would free an unwiped one.
        s.masterSecret.reserve(m_master.size() + m_keyArg.size());
        s.masterSecret.assign(m_master.data(), m_master.data() + m_master.size());
        s.masterSecret.insert(s.masterSecret.end(), m_keyArg.begin(), m_keyArg.end());
        s.protocol = kSessionProtocol;
        s.cipher = m_kind->code;
        s.peerCertificate.assign(m_peer.begin(), m_peer.end());
        s.time = std::time(nullptr);
        m_config.cache->add(s);
    }

    RecordLayer& m_records;
    const ClientHello& m_hello;
    const ServerConfig& m_config;
    const Crypto& m_crypto;
    TLSSession m_cached;
    bool m_hit = false;
    const Kind* m_kind = nullptr;
    std::string m_offered;  // the kinds SERVER-HELLO names, as list characters
    Bytes m_connectionId;
    SecretBytes m_master;
    Bytes m_keyArg;
    SecretBytes m_material;
    Bytes m_peer;
    Bytes m_sessionId;
};

}  // namespace

int serverHandshake(RecordLayer& records, const ClientHello& hello, const ServerConfig& config,
                    ServerResult& result) {
    result = ServerResult();
    return ServerHandshake(records, hello, config).run(result);
}

int SocketTransport::readFully(std::uint8_t* p, std::size_t n) {
    TLSBytes b;
    if (int rc = m_io.fill(b, n, true))
        return rc;
    std::memcpy(p, b.data(), n);
    return PYX_OK;
}

int SocketTransport::writeFully(const std::uint8_t* p, std::size_t n) {
    TLSBytes b(p, p + n);
    return m_io.drain(b, true);
}

int Connection::gatherRecord() {
    if (m_raw.size() < 2)
        if (int rc = m_io.fill(m_raw, 2, false))
            return rc;
    const std::size_t header = (m_raw[0] & 0x80) ? 2 : 3;
    if (m_raw.size() < header)
        if (int rc = m_io.fill(m_raw, header, false))
            return rc;
    const std::size_t mask = header == 2 ? 0x7F : 0x3F;
    const std::size_t length = ((m_raw[0] & mask) << 8) | m_raw[1];
    if (int rc = m_io.fill(m_raw, header + length, false))
        return rc;
    m_records.pushBack(m_raw.data(), m_raw.size());
    m_raw.clear();
    return PYX_OK;
}

int Connection::read(char* buffer, int size, int& length) {
    length = 0;
    while (m_data.empty()) {
        // Without waiting, a record is gathered whole before it is read.
        if (!m_broken && m_io.nonBlockingMode()) {
            int rc = gatherRecord();
            if (rc == PYX_WOULD_BLOCK)
                return rc;
            if (rc != PYX_OK)
                m_broken = true;
        }
        if (m_broken || m_records.read(m_data) != PYX_OK) {
            m_broken = true;
            m_data.clear();
            return PYX_ERROR_IO;
        }
    }
    const std::size_t n = std::min(m_data.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, m_data.data(), n);
    m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(n));
    length = static_cast<int>(n);
    return PYX_OK;
}

int Connection::write(const char* buffer, int size, int& length) {
    length = 0;
    if (m_broken)
        return PYX_ERROR_IO;
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(buffer);
    if (m_records.writeAll(p, static_cast<std::size_t>(size)) != PYX_OK) {
        m_broken = true;
        return PYX_ERROR_IO;
    }
    length = size;
    return PYX_OK;
}

}  // namespace ssl2
