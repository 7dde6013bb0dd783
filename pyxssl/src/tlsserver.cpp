// The server handshake (tlsserver.h).
#include "tlsserver.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "pyxtlsapi.h"
#include "sessioncache.h"
#include "tlsalerts.h"
#include "tlsenvironment.h"
#include "tlsvalidation.h"

namespace {

bool offers(const std::vector<std::uint16_t>& suites, std::uint16_t code) {
    return std::find(suites.begin(), suites.end(), code) != suites.end();
}

}  // namespace

int TLSServerHandshake::run() {
    TLSBytes first;
    int rc = m_records.io().fill(first, 5, true);
    if (rc != PYX_OK)
        return rc;
    if (!(first[0] == tlsrecord::kHandshake && first[1] == 3))
        return tlsServerFirstBytes(*this, first.data());
    m_records.unread(first.data(), first.size());
    std::uint8_t type = 0;
    TLSBytes body, raw;
    rc = m_records.readHandshake(type, body, raw);
    if (rc != PYX_OK)
        return rc;
    if (type != tlshs::kClientHello)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    TLSClientHello hello;
    rc = parseClientHello(body, hello);
    if (rc != PYX_OK)
        return rc;
    return continueFromClientHello(hello, raw.data(), raw.size());
}

int TLSServerHandshake::parseClientHello(const TLSBytes& body, TLSClientHello& hello) {
    TLSReader r(body.data(), body.size());
    // Before a version is agreed: SSL 3.0's alert for a hello that asks for no
    // more, or for a server without TLS 1.0.
    auto failDecode = [&] {
        return TLSHandshakeBase::failDecode(!m_config.tls1 ||
                                            (hello.version != 0 && hello.version < kTLS1Version));
    };
    const unsigned char* random = nullptr;
    TLSReader sid(nullptr, 0), suites(nullptr, 0), compressions(nullptr, 0);
    if (!r.u16(hello.version) || !r.bytes(32, random) || !r.vector(1, sid) || sid.left() > 32 ||
        !r.vector(2, suites) || suites.left() % 2 != 0 || !r.vector(1, compressions))
        return failDecode();
    std::memcpy(hello.random, random, 32);
    const unsigned char* p = nullptr;
    std::size_t n = sid.left();
    sid.bytes(n, p);
    hello.sessionId.assign(reinterpret_cast<const char*>(p), n);
    while (!suites.empty()) {
        std::uint16_t code = 0;
        suites.u16(code);
        hello.suites.push_back(code);
    }
    n = compressions.left();
    compressions.bytes(n, p);
    hello.compressions.assign(reinterpret_cast<const char*>(p), n);
    if (!r.empty()) {
        TLSReader extensions(nullptr, 0);
        if (!r.vector(2, extensions) || !r.empty())
            return failDecode();
        while (!extensions.empty()) {
            std::uint16_t type = 0;
            TLSReader data(nullptr, 0);
            if (!extensions.u16(type) || !extensions.vector(2, data))
                return failDecode();
            if (type == tlshs::kRenegotiationInfo) {
                std::uint8_t inner = 0;
                if (!data.u8(inner) || inner != 0 || !data.empty())
                    return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kHandshakeFailure);
                hello.emptyRenegotiationInfo = true;
            }
        }
    }
    return PYX_OK;
}

int TLSServerHandshake::continueFromClientHello(const TLSClientHello& hello,
                                                const unsigned char* hashStart,
                                                std::size_t hashLength) {
    m_messages.assign(hashStart, hashStart + hashLength);
    std::memcpy(m_clientRandom, hello.random, 32);
    if (hello.version >= kTLS1Version && m_config.tls1)
        m_result.version = kTLS1Version;
    else if (hello.version >= kSSL3Version && m_config.ssl3)
        m_result.version = kSSL3Version;
    else {
        m_result.version = hello.version >= kTLS1Version ? kTLS1Version : kSSL3Version;
        m_records.setVersion(m_result.version, false);
        return failWithAlert(PYX_ERROR_NO_CIPHERS, ssl3() ? tlsalert::kHandshakeFailure
                                                          : tlsalert::kProtocolVersion);
    }
    m_records.setVersion(m_result.version, false);
    const std::uint16_t highest = m_config.tls1 ? kTLS1Version : kSSL3Version;
    if (offers(hello.suites, tlshs::kFallbackSCSV) && m_result.version < highest) {
        m_records.setVersion(highest, false);
        return failWithAlert(PYX_ERROR_NO_CIPHERS, tlsalert::kInappropriateFallback);
    }
    if (hello.compressions.find('\0') == std::string::npos)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kHandshakeFailure);
    for (std::uint8_t code : m_config.suites) {
        if (offers(hello.suites, code) && tlsSuite(code)) {
            m_suite = tlsSuite(code);
            break;
        }
    }
    if (!m_suite)
        return failWithAlert(PYX_ERROR_NO_CIPHERS, tlsalert::kHandshakeFailure);
    const bool secureRenegotiation =
        !ssl3() && (hello.emptyRenegotiationInfo || offers(hello.suites, tlshs::kRenegotiationSCSV));

    if (!hello.sessionId.empty()) {
        TLSSession cached;
        TLSSessionCache* cache = m_config.environment->sessionCache(false);
        if (cache && cache->find(hello.sessionId, cached) && cached.protocol == m_result.version &&
            offers(hello.suites, static_cast<std::uint16_t>(cached.cipher)) &&
            std::find(m_config.suites.begin(), m_config.suites.end(), cached.cipher) !=
                m_config.suites.end() &&
            tlsSuite(static_cast<std::uint8_t>(cached.cipher))) {
            m_suite = tlsSuite(static_cast<std::uint8_t>(cached.cipher));
            m_result.sessionId = cached.id;
            m_result.peerCertificate = cached.peerCertificate;
            m_master.assign(cached.masterSecret.begin(), cached.masterSecret.end());
            int rc = resumedHandshake(hello, secureRenegotiation);
            if (rc != PYX_OK && m_failed)
                cache->remove(cached.id);
            return rc;
        }
    }
    return fullHandshake(hello, secureRenegotiation);
}

int TLSServerHandshake::sendServerHello(const TLSClientHello& hello, bool secureRenegotiation) {
    (void)hello;
    TLSBytes random = this->random(32);
    if (random.size() != 32)
        return failWith(PYX_ERROR_CRYPTO);
    // The first four bytes are the time, as both protocols have it.
    std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
    for (int i = 0; i < 4; ++i)
        random[i] = static_cast<unsigned char>(now >> (24 - 8 * i));
    std::memcpy(m_serverRandom, random.data(), 32);
    m_result.suite = m_suite->code;
    TLSWriter w;
    w.u16(m_result.version);
    w.bytes(m_serverRandom, 32);
    w.vector(1, [&] { w.bytes(m_result.sessionId.data(), m_result.sessionId.size()); });
    w.u16(m_suite->code);
    w.u8(0);
    if (secureRenegotiation) {
        w.vector(2, [&] {
            w.u16(tlshs::kRenegotiationInfo);
            w.vector(2, [&] { w.u8(0); });
        });
    }
    return send(tlshs::kServerHello, w.data());
}

int TLSServerHandshake::resumedHandshake(const TLSClientHello& hello, bool secureRenegotiation) {
    m_result.resumed = true;
    int rc = sendServerHello(hello, secureRenegotiation);
    if (rc == PYX_OK)
        rc = installKeys(false);
    if (rc == PYX_OK)
        rc = sendChangeCipherSpec();
    if (rc == PYX_OK)
        rc = sendFinished(false);
    if (rc == PYX_OK)
        rc = receiveFinished(true);
    return rc;
}

int TLSServerHandshake::fullHandshake(const TLSClientHello& hello, bool secureRenegotiation) {
    // The session id, the server's random and the premaster's stand-in.
    reserveRandom(32 + 32 + 48);
    TLSBytes id = random(32);
    if (id.size() != 32)
        return failWith(PYX_ERROR_CRYPTO);
    m_result.sessionId.assign(id.begin(), id.end());
    if (m_config.ownCertificate.empty() || m_config.ownPrivateKey.empty())
        return failWith(PYX_ERROR_BAD_KEYFILE_LABEL);
    int rc = sendServerHello(hello, secureRenegotiation);
    if (rc != PYX_OK)
        return rc;
    TLSWriter certificate;
    std::vector<std::string> chain{m_config.ownCertificate};
    chain.insert(chain.end(), m_config.ownChain.begin(), m_config.ownChain.end());
    writeCertificateList(certificate, chain);
    rc = send(tlshs::kCertificate, certificate.data());
    if (rc != PYX_OK)
        return rc;
    std::string tempPrivateKey;
    if (m_suite->exportBits && m_config.ownModulusBits > m_suite->exportBits) {
        rc = sendServerKeyExchange(tempPrivateKey);
        if (rc != PYX_OK)
            return rc;
    }
    const bool askCertificate = m_config.sessionType == PYX_SESSION_TYPE_SERVER_CLIENT_AUTH;
    if (askCertificate) {
        rc = sendCertificateRequest();
        if (rc != PYX_OK)
            return rc;
    }
    rc = send(tlshs::kServerHelloDone, TLSBytes());
    if (rc != PYX_OK)
        return rc;
    std::vector<std::string> peerChain;
    if (askCertificate) {
        rc = receiveClientCertificate(peerChain);
        if (rc != PYX_OK)
            return rc;
    }
    // A temporary key is decrypted afresh; the own key through its kept objects.
    rc = tempPrivateKey.empty()
             ? receiveClientKeyExchange(hello, m_config.ownPrivateKey, m_config.ownDecryptors)
             : receiveClientKeyExchange(hello, tempPrivateKey, nullptr);
    if (!tempPrivateKey.empty())
        explicit_bzero(&tempPrivateKey[0], tempPrivateKey.size());
    if (rc != PYX_OK)
        return rc;
    if (!peerChain.empty()) {
        rc = receiveCertificateVerify(peerChain[0]);
        if (rc != PYX_OK)
            return rc;
        m_result.peerCertificate = peerChain[0];
    }
    rc = installKeys(false);
    if (rc == PYX_OK)
        rc = receiveFinished(true);
    if (rc == PYX_OK)
        rc = sendChangeCipherSpec();
    if (rc == PYX_OK)
        rc = sendFinished(false);
    if (rc == PYX_OK)
        cacheSession();
    return rc;
}

int TLSServerHandshake::sendServerKeyExchange(std::string& tempPrivateKey) {
    std::string publicKey, modulus, exponent;
    if (!m_config.environment->exportKey(m_suite->exportBits, publicKey, tempPrivateKey) ||
        !tlscrypto::rsaPublicParts(publicKey, modulus, exponent))
        return failWith(PYX_RSA_TEMP_KEY_PAIR);
    TLSWriter params;
    params.vector(2, [&] { params.bytes(modulus.data(), modulus.size()); });
    params.vector(2, [&] { params.bytes(exponent.data(), exponent.size()); });
    TLSBytes signed_(m_clientRandom, m_clientRandom + 32);
    signed_.insert(signed_.end(), m_serverRandom, m_serverRandom + 32);
    signed_.insert(signed_.end(), params.data().begin(), params.data().end());
    TLSBytes hash = tlscrypto::digest(factory(), TLSHash::MD5, signed_.data(), signed_.size());
    TLSBytes sha = tlscrypto::digest(factory(), TLSHash::SHA1, signed_.data(), signed_.size());
    hash.insert(hash.end(), sha.begin(), sha.end());
    std::string signature;
    if (hash.size() != 36 ||
        !tlscrypto::rsaSign(factory(), m_config.ownPrivateKey, hash.data(), hash.size(), signature))
        return failWith(PYX_ERROR_CRYPTO);
    TLSWriter w;
    w.bytes(params.data().data(), params.data().size());
    w.vector(2, [&] { w.bytes(signature.data(), signature.size()); });
    return send(tlshs::kServerKeyExchange, w.data());
}

int TLSServerHandshake::sendCertificateRequest() {
    TLSWriter w;
    w.vector(1, [&] { w.u8(1); });  // rsa_sign
    w.vector(2, [&] {
        std::size_t total = 0;
        for (const PYXBuffer& name : m_config.environment->validation()->trustedSubjects()) {
            if (total + 2 + name.getLength() > 16384)
                break;
            total += 2 + name.getLength();
            w.vector(2, [&] { w.bytes(name.getValue(), name.getLength()); });
        }
    });
    return send(tlshs::kCertificateRequest, w.data());
}

int TLSServerHandshake::receiveClientCertificate(std::vector<std::string>& chain) {
    std::uint8_t type = 0;
    TLSBytes body;
    int rc = receive(type, body);
    if (rc != PYX_OK)
        return rc;
    if (type == tlshs::kNoCertificateAlert && ssl3())
        return PYX_OK;
    if (type != tlshs::kCertificate)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    if (!parseCertificateList(body, chain))
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, ssl3() ? tlsalert::kBadCertificate
                                                           : tlsalert::kDecodeError);
    if (chain.empty())
        return PYX_OK;
    rc = validatePeer(chain, true);
    if (rc != PYX_OK)
        return failWith(rc);
    return PYX_OK;
}

int TLSServerHandshake::receiveClientKeyExchange(const TLSClientHello& hello,
                                                 const std::string& privateKey,
                                                 tlscrypto::RSADecryptors* decryptors) {
    std::uint8_t type = 0;
    TLSBytes body;
    int rc = receive(type, body);
    if (rc != PYX_OK)
        return rc;
    if (type != tlshs::kClientKeyExchange)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    const unsigned char* block = body.data();
    std::size_t length = body.size();
    if (!ssl3()) {
        TLSReader r(body.data(), body.size());
        TLSReader inner(nullptr, 0);
        if (!r.vector(2, inner) || !r.empty())
            return failDecode();
        block = inner.position();
        length = inner.left();
    }
    // Drawn first, and taken on every kind of failure alike: the result
    // shows only in the Finished. The block is decrypted raw and checked
    // with masks, so a bad one takes the same path and time as a good one.
    TLSBytes premaster = random(48);
    if (premaster.size() != 48)
        return failWith(PYX_ERROR_CRYPTO);
    TLSBytes decrypted;
    bool ok = decryptors ? decryptors->decrypt(privateKey, block, length, decrypted)
                         : tlscrypto::rsaDecryptRaw(privateKey, block, length, decrypted);
    // Only what the block shows in the clear fails the decryption: its length
    // or a value not below the modulus.
    if (!ok)
        decrypted.assign(std::max<std::size_t>(length, 48 + 11), 0);
    const std::size_t k = decrypted.size();
    const unsigned char* secret = decrypted.data() + k - 48;
    const unsigned major = static_cast<unsigned char>(hello.version >> 8);
    const unsigned minor = static_cast<unsigned char>(hello.version);
    unsigned good = tlscrypto::pkcs1Type2Mask(decrypted.data(), k, 48) &
                    tlsct::equalMask(secret[0], major) & tlsct::equalMask(secret[1], minor);
    tlscrypto::selectBytes(good, secret, premaster.data(), 48, premaster.data());
    m_master = tlskeys::masterSecret(factory(), m_result.version, premaster, m_clientRandom,
                                     m_serverRandom);
    if (m_master.size() != 48)
        return failWith(PYX_ERROR_CRYPTO);
    return PYX_OK;
}

int TLSServerHandshake::receiveCertificateVerify(const std::string& certificate) {
    TLSBytes hash = tlskeys::certificateVerifyHash(factory(), m_result.version, m_master, m_messages);
    std::uint8_t type = 0;
    TLSBytes body;
    int rc = receive(type, body);
    if (rc != PYX_OK)
        return rc;
    if (type != tlshs::kCertificateVerify)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    TLSReader r(body.data(), body.size());
    TLSReader signature(nullptr, 0);
    if (!r.vector(2, signature) || !r.empty())
        return failDecode();
    std::string spki, recovered;
    if (!tlscrypto::certificatePublicKey(certificate, spki) ||
        !tlscrypto::rsaRecover(factory(), spki, signature.position(), signature.left(), recovered) ||
        recovered.size() != hash.size() ||
        std::memcmp(recovered.data(), hash.data(), hash.size()) != 0)
        return failWithAlert(PYX_ERROR_BAD_CERT_SIG,
                             ssl3() ? tlsalert::kHandshakeFailure : tlsalert::kDecryptError);
    return PYX_OK;
}

void TLSServerHandshake::cacheSession() {
    TLSSessionCache* cache = m_config.environment->sessionCache(false);
    if (!cache)
        return;
    TLSSession s;
    s.id = m_result.sessionId;
    s.masterSecret.assign(m_master.begin(), m_master.end());
    s.protocol = m_result.version;
    s.cipher = m_suite->code;
    s.peerCertificate = m_result.peerCertificate;
    s.time = std::time(nullptr);
    cache->add(s);
}
