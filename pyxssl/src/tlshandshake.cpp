// The handshake parts both sides share (tlshandshake.h).
#include "tlshandshake.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string.h>

#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxtlsapi.h"
#include "pyxvalmanager.h"
#include "tlsalerts.h"
#include "tlsenvironment.h"
#include "tlsvalidation.h"

TLSHandshakeConfig::~TLSHandshakeConfig() {
    if (!ownPrivateKey.empty())
        explicit_bzero(&ownPrivateKey[0], ownPrivateKey.size());
}

// ---- TLSHandshakeBase ----

void TLSHandshakeBase::reserveRandom(std::size_t n) {
    if (m_random.size() >= n)
        return;
    TLSBytes more = tlscrypto::random(factory(), n - m_random.size());
    m_random.insert(m_random.end(), more.begin(), more.end());
}

TLSBytes TLSHandshakeBase::random(std::size_t n) {
    reserveRandom(n);
    if (m_random.size() < n)
        return TLSBytes();
    TLSBytes out(m_random.begin(), m_random.begin() + n);
    m_random.erase(m_random.begin(), m_random.begin() + n);
    return out;
}

int TLSHandshakeBase::send(std::uint8_t type, const TLSBytes& body) {
    TLSBytes message;
    message.push_back(type);
    message.push_back(static_cast<unsigned char>(body.size() >> 16));
    message.push_back(static_cast<unsigned char>(body.size() >> 8));
    message.push_back(static_cast<unsigned char>(body.size()));
    message.insert(message.end(), body.begin(), body.end());
    m_messages.insert(m_messages.end(), message.begin(), message.end());
    for (std::size_t at = 0; at < message.size(); at += tlsrecord::kMaxPlaintext) {
        std::size_t n = std::min(tlsrecord::kMaxPlaintext, message.size() - at);
        int rc = m_records.writeRecord(tlsrecord::kHandshake, message.data() + at, n, true, false);
        if (rc != PYX_OK)
            return rc;
    }
    return PYX_OK;
}

int TLSHandshakeBase::receive(std::uint8_t& type, TLSBytes& body, bool hashIt) {
    TLSBytes raw;
    int rc = m_records.readHandshake(type, body, raw);
    if (rc != PYX_OK) {
        m_failed = true;
        return rc;
    }
    if (hashIt)
        m_messages.insert(m_messages.end(), raw.begin(), raw.end());
    return PYX_OK;
}

int TLSHandshakeBase::failWithAlert(int code, std::uint8_t alert) {
    m_failed = true;
    m_records.sendAlert(tlsalert::kFatal, alert, true);
    return code;
}

int TLSHandshakeBase::failDecode(bool ssl3Alert) {
    return failWithAlert(PYX_ERROR_BAD_MESSAGE,
                         ssl3Alert ? tlsalert::kIllegalParameter : tlsalert::kDecodeError);
}

int TLSHandshakeBase::failWith(int code) {
    return failWithAlert(code, tlsalert::forCode(code, ssl3()));
}

int TLSHandshakeBase::sendChangeCipherSpec() {
    unsigned char one = 1;
    int rc = m_records.writeRecord(tlsrecord::kChangeCipherSpec, &one, 1, true, false);
    if (rc == PYX_OK)
        m_records.activateWrite();
    return rc;
}

int TLSHandshakeBase::installKeys(bool isClient) {
    TLSKeyBlock keys;
    if (!tlskeys::keyBlock(factory(), m_result.version, *m_suite, m_master, m_clientRandom,
                           m_serverRandom, keys) ||
        !m_records.preparePending(*m_suite, keys, isClient))
        return failWith(PYX_ERROR_CRYPTO);
    return PYX_OK;
}

int TLSHandshakeBase::sendFinished(bool fromClient) {
    TLSBytes body = tlskeys::finished(factory(), m_result.version, m_master, fromClient, m_messages);
    if (body.empty())
        return failWith(PYX_ERROR_CRYPTO);
    return send(tlshs::kFinished, body);
}

int TLSHandshakeBase::receiveFinished(bool fromClient) {
    std::uint8_t type = 0;
    TLSBytes body;
    int rc = receive(type, body, false);
    if (rc != PYX_OK)
        return rc;
    if (type != tlshs::kChangeCipherSpecSeen)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    m_records.activateRead();
    TLSBytes expected = tlskeys::finished(factory(), m_result.version, m_master, fromClient, m_messages);
    TLSBytes raw;
    rc = m_records.readHandshake(type, body, raw);
    if (rc != PYX_OK) {
        m_failed = true;
        return rc;
    }
    if (type != tlshs::kFinished)
        return failWithAlert(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    // One alert and one code for every reason a Finished does not check.
    if (body.size() != expected.size() ||
        !tlsct::equalBytes(body.data(), expected.data(), expected.size()))
        return failWithAlert(PYX_ERROR_BAD_MAC,
                             ssl3() ? tlsalert::kHandshakeFailure : tlsalert::kDecryptError);
    m_messages.insert(m_messages.end(), raw.begin(), raw.end());
    return PYX_OK;
}

bool TLSHandshakeBase::parseCertificateList(const TLSBytes& body, std::vector<std::string>& chain) {
    chain.clear();
    TLSReader r(body.data(), body.size());
    TLSReader list(nullptr, 0);
    if (!r.vector(3, list) || !r.empty())
        return false;
    while (!list.empty()) {
        TLSReader one(nullptr, 0);
        if (!list.vector(3, one) || one.empty())
            return false;
        const unsigned char* p = nullptr;
        std::size_t n = one.left();
        one.bytes(n, p);
        chain.emplace_back(reinterpret_cast<const char*>(p), n);
    }
    return true;
}

void TLSHandshakeBase::writeCertificateList(TLSWriter& w, const std::vector<std::string>& chain) {
    w.vector(3, [&] {
        for (const std::string& c : chain)
            w.vector(3, [&] { w.bytes(c.data(), c.size()); });
    });
}

int TLSHandshakeBase::validatePeer(const std::vector<std::string>& chain, bool peerIsClient) {
    const int otherwise = peerIsClient ? PYX_ERROR_BAD_CERT : PYX_ERROR_BAD_PEER;
    if (chain.empty())
        return PYX_ERROR_BAD_CERTIFICATE;
    std::unique_ptr<PYXASNx509Certificate> leaf;
    PYXASNCertificateContainer others(1);
    try {
        leaf = std::make_unique<PYXASNx509Certificate>();
        PYXASNUtility::setDEREncoding(
            PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(chain[0].data())),
                          static_cast<std::uint32_t>(chain[0].size())),
            *leaf);
        for (std::size_t i = 1; i < chain.size(); ++i) {
            auto c = std::make_unique<PYXASNx509Certificate>();
            PYXASNUtility::setDEREncoding(
                PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(chain[i].data())),
                              static_cast<std::uint32_t>(chain[i].size())),
                *c);
            others.push_back(c.release());
        }
    } catch (const PYXException&) {
        return PYX_ERROR_BAD_CERTIFICATE;
    }
    std::string spki, modulus, exponent;
    if (!tlscrypto::certificatePublicKey(chain[0], spki) ||
        !tlscrypto::rsaPublicParts(spki, modulus, exponent))
        return PYX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE;
    const TLSValidation* validation = m_config.environment->validation();
    if (!validation || !validation->manager())
        return otherwise;
    int rc = 0;
    try {
        rc = validation->manager()->validateCertificate(*leaf, others.size() ? &others : nullptr);
    } catch (const PYXException& e) {
        rc = e.getError() ? e.getError() : PYXVAL_ERR_FAILED;
    }
    switch (rc) {
    case 0:
        return PYX_OK;
    case PYXVAL_ERR_BAD_VALIDITY_RANGE:
    case PYXVAL_ERR_CERT_NOT_YET_VALID:
    case PYXVAL_ERR_CERT_EXPIRED:
        return PYX_ERROR_BAD_DATE;
    case PYXVAL_ERR_SIGNATURE_MISMATCH:
        return PYX_ERROR_BAD_CERT_SIG;
    case PYXVAL_ERR_ROOT_NOT_TRUSTED:
    case PYXVAL_ERR_NO_CHAIN_BUILT:
        if (chain.size() == 1 && PYXASNUtility::getDEREncoding(leaf->tbsCertificate.subject)
                                         .compare(PYXASNUtility::getDEREncoding(
                                             leaf->tbsCertificate.issuer)) == 0)
            return PYX_ERROR_SELF_SIGNED;
        return otherwise;
    default:
        return otherwise;
    }
}
