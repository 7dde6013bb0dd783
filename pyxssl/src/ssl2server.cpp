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
#include "tlsio.h"

namespace ssl2 {

namespace {

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void put16(Bytes& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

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
    if (m.size() < 9 || m[0] != kClientHello)
        return PYX_ERROR_BAD_MESSAGE;
    out.version = be16(&m[1]);
    const std::size_t specs = be16(&m[3]);
    const std::size_t sid = be16(&m[5]);
    const std::size_t challenge = be16(&m[7]);
    if (specs == 0 || specs % 3 != 0 || (sid != 0 && sid != 16) || challenge < 16 ||
        challenge > 32 || m.size() != 9 + specs + sid + challenge)
        return PYX_ERROR_BAD_MESSAGE;
    const std::uint8_t* p = m.data() + 9;
    out.specs.assign(p, p + specs);
    out.sessionId.assign(p + specs, p + specs + sid);
    out.challenge.assign(p + specs + sid, p + specs + sid + challenge);
    return PYX_OK;
}

int parseClientMasterKey(const Bytes& m, const std::string& offered, std::size_t modulusBytes,
                         ClientMasterKey& out) {
    if (m.size() < 10 || m[0] != kClientMasterKey)
        return PYX_ERROR_BAD_MESSAGE;
    const Kind* kind = kindByBytes(&m[1]);
    if (!kind || !listHas(offered, kind->code))
        return PYX_ERROR_BAD_MESSAGE;
    const std::size_t clear = be16(&m[4]);
    const std::size_t encrypted = be16(&m[6]);
    const std::size_t keyArg = be16(&m[8]);
    if (clear != kind->clearBytes || keyArg != kind->keyArg || encrypted != modulusBytes ||
        m.size() != 10 + clear + encrypted + keyArg)
        return PYX_ERROR_BAD_MESSAGE;
    const std::uint8_t* p = m.data() + 10;
    out.kind = kind;
    out.clearKey.assign(p, p + clear);
    out.encryptedKey.assign(p + clear, p + clear + encrypted);
    out.keyArg.assign(p + clear + encrypted, p + clear + encrypted + keyArg);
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

int serverHandshake(RecordLayer& records, const ClientHello& hello, const ServerConfig& config,
                    ServerResult& result) {
    const Crypto& crypto = *config.crypto;
    result = ServerResult();

    // Resumption: a live SSL 2.0 session whose kind is still allowed and offered.
    TLSSession cached;
    bool hit = false;
    if (config.cache && hello.sessionId.size() == kSessionIdLength) {
        std::string id(hello.sessionId.begin(), hello.sessionId.end());
        if (config.cache->find(id, cached) && cached.protocol == kSessionProtocol) {
            const Kind* k = kindByCode(cached.cipher);
            hit = k && listHas(config.kinds, k->code) && offers(hello, *k) &&
                  cached.masterSecret.size() == k->keyBytes + k->keyArg;
        }
    }

    Bytes connectionId(kConnectionIdLength);
    crypto.random(connectionId.data(), connectionId.size());

    Bytes serverHello{kServerHello};
    const Kind* kind = nullptr;
    std::string offered;  // the kinds SERVER-HELLO names, as list characters
    if (hit) {
        kind = kindByCode(cached.cipher);
        serverHello.insert(serverHello.end(), {1, 0, 0x00, 0x02});
        put16(serverHello, 0);
        put16(serverHello, 0);
        put16(serverHello, connectionId.size());
    } else {
        Bytes specs;
        for (char c : config.kinds) {
            const Kind* k = kindByCode(kindOfListChar(c));
            if (k && offers(hello, *k) && !listHas(offered, k->code)) {
                specs.insert(specs.end(), k->bytes, k->bytes + 3);
                offered.push_back(c);
            }
        }
        if (specs.empty()) {
            sendError(records, kNoCipherError);
            return PYX_ERROR_NO_CIPHERS;
        }
        serverHello.insert(serverHello.end(), {0, kCertificateTypeX509, 0x00, 0x02});
        put16(serverHello, config.certificate.size());
        put16(serverHello, specs.size());
        put16(serverHello, connectionId.size());
        serverHello.insert(serverHello.end(), config.certificate.begin(), config.certificate.end());
        serverHello.insert(serverHello.end(), specs.begin(), specs.end());
    }
    serverHello.insert(serverHello.end(), connectionId.begin(), connectionId.end());
    if (serverHello.size() > records.maxData())
        return PYX_ERROR_BAD_CERTIFICATE;
    if (int rc = records.write(serverHello.data(), serverHello.size()))
        return rc;

    SecretBytes master;
    Bytes keyArg;
    if (hit) {
        master.assign(cached.masterSecret.begin(), cached.masterSecret.begin() + kind->keyBytes);
        keyArg.assign(cached.masterSecret.begin() + kind->keyBytes, cached.masterSecret.end());
    } else {
        Bytes message;
        if (int rc = records.read(message))
            return rc;
        ClientMasterKey cmk;
        if (int rc = parseClientMasterKey(message, offered, config.modulusBytes, cmk)) {
            sendError(records, kNoCipherError);
            return rc;
        }
        kind = cmk.kind;
        // Drawn first and used on every failure, so no answer tells a bad
        // block from a good one before CLIENT-FINISHED.
        SecretBytes fallback(kind->secretBytes());
        crypto.random(fallback.data(), fallback.size());
        SecretBytes block;
        if (!config.rsaDecrypt(cmk.encryptedKey, block))
            block.clear();
        SecretBytes secret =
            recoverSecret(block, kind->secretBytes(), config.rollbackCheck, fallback);
        master.resize(kind->keyBytes);
        std::copy(cmk.clearKey.begin(), cmk.clearKey.end(), master.begin());
        std::copy(secret.begin(), secret.end(), master.begin() + cmk.clearKey.size());
        keyArg = cmk.keyArg;
    }

    SecretBytes material =
        keyMaterial(crypto, master, hello.challenge, connectionId, kind->keyBytes);
    SecretBytes serverWrite(material.begin(), material.begin() + kind->keyBytes);
    SecretBytes clientWrite(material.begin() + kind->keyBytes, material.end());
    if (!records.startCipher(*kind, clientWrite, serverWrite, keyArg))
        return PYX_ERROR_CRYPTO;

    Bytes verify{kServerVerify};
    verify.insert(verify.end(), hello.challenge.begin(), hello.challenge.end());
    if (int rc = records.write(verify.data(), verify.size()))
        return rc;

    Bytes finished;
    if (int rc = records.read(finished))
        return rc;
    if (finished.size() != 1 + connectionId.size() || finished[0] != kClientFinished ||
        !tlsct::equalBytes(finished.data() + 1, connectionId.data(), connectionId.size()))
        return PYX_ERROR_BAD_MAC;

    Bytes peer =
        hit ? Bytes(cached.peerCertificate.begin(), cached.peerCertificate.end()) : Bytes();
    if (config.requestCertificate && !hit) {
        Bytes challenge(kCertChallengeLength);
        crypto.random(challenge.data(), challenge.size());
        Bytes request{kRequestCertificate, kAuthMD5WithRSA};
        request.insert(request.end(), challenge.begin(), challenge.end());
        if (int rc = records.write(request.data(), request.size()))
            return rc;
        Bytes answer;
        if (int rc = records.read(answer))
            return rc;
        if (answer.size() == 3 && answer[0] == kError && be16(&answer[1]) == kNoCertificateError) {
            // No certificate: the handshake goes on without one.
        } else if (answer.size() >= 6 && answer[0] == kClientCertificate) {
            const std::size_t certLength = be16(&answer[2]);
            const std::size_t responseLength = be16(&answer[4]);
            if (answer.size() != 6 + certLength + responseLength || certLength == 0 ||
                certLength > kMaxClientCertificate)
                return PYX_ERROR_BAD_MESSAGE;
            if (answer[1] != kCertificateTypeX509) {
                sendError(records, kUnsupportedCertificateTypeError);
                return PYX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE;
            }
            Bytes certificate(answer.begin() + 6, answer.begin() + 6 + certLength);
            Bytes response(answer.begin() + 6 + certLength, answer.end());
            if (!clientSignatureGood(crypto, certificate, response, material, challenge,
                                     config.certificate)) {
                sendError(records, kBadCertificateError);
                return PYX_ERROR_BAD_CERT_SIG;
            }
            if (config.validateClient) {
                if (int rc = config.validateClient(certificate)) {
                    sendError(records, kBadCertificateError);
                    return rc;
                }
            }
            peer = std::move(certificate);
        } else {
            return PYX_ERROR_BAD_MESSAGE;
        }
    }

    Bytes sessionId;
    if (hit) {
        sessionId = hello.sessionId;
    } else {
        sessionId.resize(kSessionIdLength);
        crypto.random(sessionId.data(), sessionId.size());
    }
    Bytes serverFinished{kServerFinished};
    serverFinished.insert(serverFinished.end(), sessionId.begin(), sessionId.end());
    if (int rc = records.write(serverFinished.data(), serverFinished.size()))
        return rc;

    if (!hit && config.cache) {
        TLSSession s;
        s.id.assign(sessionId.begin(), sessionId.end());
        // Reserved first: a growing copy would free an unwiped one.
        s.masterSecret.reserve(master.size() + keyArg.size());
        s.masterSecret.assign(master.data(), master.data() + master.size());
        s.masterSecret.insert(s.masterSecret.end(), keyArg.begin(), keyArg.end());
        s.protocol = kSessionProtocol;
        s.cipher = kind->code;
        s.peerCertificate.assign(peer.begin(), peer.end());
        s.time = std::time(nullptr);
        config.cache->add(s);
    }
    result.kind = kind->code;
    result.sessionId = std::move(sessionId);
    result.resumed = hit;
    result.peerCertificate = std::move(peer);
    return PYX_OK;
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
