// The client handshake (tlsclient.h).
#include "tlsclient.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "pyxtlsapi.h"
#include "tlsalerts.h"
#include "tlsenvironment.h"

int TLSClientHandshake::run() {
    int rc = sendClientHello();
    if (rc == PYX_OK)
        rc = receiveServerHello();
    if (rc == PYX_OK)
        rc = receiveServerFlight();
    if (rc == PYX_OK)
        rc = sendClientFlight();
    return rc;
}

int TLSClientHandshake::sendClientHello() {
    m_result.version = m_config.tls1 ? kTLS1Version : kSSL3Version;
    if (!m_config.tls1 && !m_config.ssl3)
        return PYX_ERROR_NO_CIPHERS;
    m_records.setVersion(kSSL3Version, false);
    // The client's random and a premaster, should the server not resume.
    reserveRandom(32 + 48);
    TLSBytes random = this->random(32);
    if (random.size() != 32)
        return PYX_ERROR_CRYPTO;
    std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
    for (int i = 0; i < 4; ++i)
        random[i] = static_cast<unsigned char>(now >> (24 - 8 * i));
    std::memcpy(m_clientRandom, random.data(), 32);
    for (std::uint8_t code : m_config.suites)
        if (tlsSuite(code))
            m_offered.push_back(code);
    if (m_offered.empty())
        return PYX_ERROR_NO_CIPHERS;
    TLSWriter w;
    w.u16(m_result.version);
    w.bytes(m_clientRandom, 32);
    w.u8(0);
    w.vector(2, [&] {
        for (std::uint8_t code : m_offered)
            w.u16(code);
        w.u16(tlshs::kRenegotiationSCSV);
    });
    w.vector(1, [&] { w.u8(0); });
    return send(tlshs::kClientHello, w.data());
}

int TLSClientHandshake::receiveServerHello() {
    std::uint8_t type = 0;
    TLSBytes body;
    int rc = receive(type, body);
    if (rc != PYX_OK)
        return rc;
    if (type != tlshs::kServerHello)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    TLSReader r(body.data(), body.size());
    std::uint16_t version = 0, suite = 0;
    std::uint8_t compression = 0;
    const unsigned char* random = nullptr;
    TLSReader sid(nullptr, 0);
    if (!r.u16(version) || !r.bytes(32, random) || !r.vector(1, sid) || sid.left() > 32 ||
        !r.u16(suite) || !r.u8(compression))
        return failDecode();
    if (!r.empty()) {
        TLSReader extensions(nullptr, 0);
        if (!r.vector(2, extensions) || !r.empty())
            return failDecode();
        while (!extensions.empty()) {
            std::uint16_t t = 0;
            TLSReader data(nullptr, 0);
            if (!extensions.u16(t) || !extensions.vector(2, data))
                return failDecode();
            std::uint8_t inner = 0;
            if (t != tlshs::kRenegotiationInfo || !data.u8(inner) || inner != 0 || !data.empty())
                return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kHandshakeFailure);
        }
    }
    const bool versionOk = (version == kTLS1Version && m_config.tls1) ||
                           (version == kSSL3Version && m_config.ssl3);
    m_result.version = version == kTLS1Version ? kTLS1Version : kSSL3Version;
    m_records.setVersion(m_result.version, versionOk);
    if (!versionOk)
        return failWithAlert(PYX_ERROR_NO_CIPHERS, tlsalert::kProtocolVersion);
    if (suite > 0xff || std::find(m_offered.begin(), m_offered.end(), suite) == m_offered.end() ||
        compression != 0)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kIllegalParameter);
    m_suite = tlsSuite(static_cast<std::uint8_t>(suite));
    m_result.suite = m_suite->code;
    std::memcpy(m_serverRandom, random, 32);
    const unsigned char* p = nullptr;
    std::size_t n = sid.left();
    sid.bytes(n, p);
    m_result.sessionId.assign(reinterpret_cast<const char*>(p), n);
    return PYX_OK;
}

int TLSClientHandshake::receiveServerFlight() {
    std::uint8_t type = 0;
    TLSBytes body;
    int rc = receive(type, body);
    if (rc != PYX_OK)
        return rc;
    if (type != tlshs::kCertificate)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    if (!parseCertificateList(body, m_serverChain))
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, ssl3() ? tlsalert::kBadCertificate
                                                           : tlsalert::kDecodeError);
    if (m_serverChain.empty())
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    rc = validatePeer(m_serverChain, false);
    if (rc != PYX_OK)
        return failWith(rc);
    m_result.peerCertificate = m_serverChain[0];
    std::string serverKey, modulus, exponent;
    tlscrypto::certificatePublicKey(m_serverChain[0], serverKey);
    tlscrypto::rsaPublicParts(serverKey, modulus, exponent);
    const unsigned serverBits = tlscrypto::modulusBits(modulus);
    m_keyExchangeKey = serverKey;
    rc = receive(type, body);
    if (rc != PYX_OK)
        return rc;
    if (type == tlshs::kServerKeyExchange) {
        TLSReader r(body.data(), body.size());
        TLSReader m(nullptr, 0), e(nullptr, 0), signature(nullptr, 0);
        if (!r.vector(2, m) || !r.vector(2, e))
            return failDecode();
        const unsigned char* paramsEnd = r.position();
        if (!r.vector(2, signature) || !r.empty())
            return failDecode();
        std::string tempModulus(reinterpret_cast<const char*>(m.position()), m.left());
        std::string tempExponent(reinterpret_cast<const char*>(e.position()), e.left());
        if (!m_suite->exportBits || serverBits <= m_suite->exportBits ||
            tlscrypto::modulusBits(tempModulus) > m_suite->exportBits)
            return failWith(PYX_ERROR_BAD_KEY_LEN_FOR_EXPORT);
        TLSBytes signed_(m_clientRandom, m_clientRandom + 32);
        signed_.insert(signed_.end(), m_serverRandom, m_serverRandom + 32);
        const unsigned char* paramsStart = body.data();
        signed_.insert(signed_.end(), paramsStart, paramsEnd);
        TLSBytes hash = tlscrypto::digest(factory(), TLSHash::MD5, signed_.data(), signed_.size());
        TLSBytes sha = tlscrypto::digest(factory(), TLSHash::SHA1, signed_.data(), signed_.size());
        hash.insert(hash.end(), sha.begin(), sha.end());
        std::string recovered;
        if (!tlscrypto::rsaRecover(factory(), serverKey, signature.position(), signature.left(),
                                   recovered) ||
            recovered.size() != hash.size() ||
            std::memcmp(recovered.data(), hash.data(), hash.size()) != 0)
            return failWithAlert(PYX_ERROR_BAD_MESSAGE, ssl3() ? tlsalert::kHandshakeFailure
                                                               : tlsalert::kDecryptError);
        m_keyExchangeKey = tlscrypto::rsaPublicKeyInfo(tempModulus, tempExponent);
        rc = receive(type, body);
        if (rc != PYX_OK)
            return rc;
    } else if (m_suite->exportBits && serverBits > m_suite->exportBits) {
        return failWith(PYX_ERROR_BAD_KEY_LEN_FOR_EXPORT);
    }
    if (type == tlshs::kCertificateRequest) {
        TLSReader r(body.data(), body.size());
        TLSReader types(nullptr, 0), names(nullptr, 0);
        if (!r.vector(1, types) || !r.vector(2, names) || !r.empty())
            return failDecode();
        while (!names.empty()) {
            TLSReader one(nullptr, 0);
            if (!names.vector(2, one))
                return failDecode();
        }
        m_certificateRequested = true;
        rc = receive(type, body);
        if (rc != PYX_OK)
            return rc;
    }
    if (type != tlshs::kServerHelloDone)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    if (!body.empty())
        return failDecode();
    return PYX_OK;
}

int TLSClientHandshake::sendClientFlight() {
    const bool presenting = m_certificateRequested && !m_config.ownCertificate.empty() &&
                            !m_config.ownPrivateKey.empty();
    int rc = PYX_OK;
    if (m_certificateRequested) {
        if (!presenting && ssl3()) {
            m_records.sendAlert(tlsalert::kWarning, tlsalert::kNoCertificate, true);
        } else {
            TLSWriter w;
            std::vector<std::string> chain;
            if (presenting) {
                chain.push_back(m_config.ownCertificate);
                chain.insert(chain.end(), m_config.ownChain.begin(), m_config.ownChain.end());
            }
            writeCertificateList(w, chain);
            rc = send(tlshs::kCertificate, w.data());
            if (rc != PYX_OK)
                return rc;
        }
    }
    TLSBytes premaster = random(48);
    if (premaster.size() != 48)
        return failWith(PYX_ERROR_CRYPTO);
    const std::uint16_t offered = m_config.tls1 ? kTLS1Version : kSSL3Version;
    premaster[0] = static_cast<unsigned char>(offered >> 8);
    premaster[1] = static_cast<unsigned char>(offered);
    std::string encrypted;
    if (!tlscrypto::rsaEncrypt(factory(), m_keyExchangeKey, premaster.data(), premaster.size(),
                               encrypted))
        return failWith(PYX_ERROR_CRYPTO);
    TLSWriter w;
    if (ssl3())
        w.bytes(encrypted.data(), encrypted.size());
    else
        w.vector(2, [&] { w.bytes(encrypted.data(), encrypted.size()); });
    rc = send(tlshs::kClientKeyExchange, w.data());
    if (rc != PYX_OK)
        return rc;
    m_master = tlskeys::masterSecret(factory(), m_result.version, premaster, m_clientRandom,
                                     m_serverRandom);
    if (m_master.size() != 48)
        return failWith(PYX_ERROR_CRYPTO);
    if (presenting) {
        TLSBytes hash = tlskeys::certificateVerifyHash(factory(), m_result.version, m_master,
                                                       m_messages);
        std::string signature;
        if (!tlscrypto::rsaSign(factory(), m_config.ownPrivateKey, hash.data(), hash.size(),
                                signature))
            return failWith(PYX_ERROR_CRYPTO);
        TLSWriter v;
        v.vector(2, [&] { v.bytes(signature.data(), signature.size()); });
        rc = send(tlshs::kCertificateVerify, v.data());
        if (rc != PYX_OK)
            return rc;
    }
    rc = installKeys(true);
    if (rc == PYX_OK)
        rc = sendChangeCipherSpec();
    if (rc == PYX_OK)
        rc = sendFinished(true);
    if (rc == PYX_OK)
        rc = receiveFinished(false);
    return rc;
}
