// Secure connections (tlsconnection.h).
#include "tlsconnection.h"

#include <cstring>

#include "pyxtlsapi.h"
#include "sessioncache.h"
#include "ssl2server.h"
#include "tlsalerts.h"
#include "tlsclient.h"
#include "tlsenvironment.h"
#include "tlsserver.h"

TLSConnection::TLSConnection(std::unique_ptr<TLSHandshakeConfig> config, int fd,
                             bool nonBlockingMode)
    : m_config(std::move(config)), m_records(*m_config->factory, fd, nonBlockingMode) {}

TLSConnection::~TLSConnection() = default;

int TLSConnection::handshake() {
    int rc;
    // The keys live in the record layer; the secrets they came from stay only
    // with the session cache (and, in test builds, here for the tests).
    auto keep = [&](const TLSHandshakeBase& h) {
        m_result = h.result();
#ifdef PYX_TLS_TEST_HOOKS
        m_master = h.masterSecret();
        std::memcpy(m_clientRandom, h.clientRandom(), 32);
        std::memcpy(m_serverRandom, h.serverRandom(), 32);
#endif
    };
    m_records.io().startDeadline();
    if (m_config->sessionType == PYX_SESSION_TYPE_CLIENT) {
        TLSClientHandshake client(*m_config, m_records);
        rc = client.run();
        keep(client);
    } else {
        TLSServerHandshake server(*m_config, m_records);
        rc = server.run();
        keep(server);
    }
    // The last flight, queued by the handshake.
    if (rc == PYX_OK && m_records.pendingOutput())
        rc = m_records.flush(true) == PYX_OK ? PYX_OK : PYX_ERROR_IO;
    m_records.io().stopDeadline();
    if (rc != PYX_OK) {
        m_broken = true;
        return rc;
    }
    m_records.setVersion(m_result.version, true);
    m_established = true;
    return PYX_OK;
}

void TLSConnection::dropSession() {
    if (m_config->sessionType == PYX_SESSION_TYPE_CLIENT || m_result.sessionId.empty())
        return;
    if (TLSSessionCache* cache = m_config->environment->sessionCache(false))
        cache->remove(m_result.sessionId);
}

int TLSConnection::refuseRenegotiation(const TLSBytes& handshakeBytes) {
    const bool ssl3 = m_result.version == kSSL3Version;
    const bool isClient = m_config->sessionType == PYX_SESSION_TYPE_CLIENT;
    std::uint8_t type = handshakeBytes.empty() ? 0xff : handshakeBytes[0];
    if (isClient && type == 0) {  // HelloRequest
        if (!ssl3)
            m_records.sendAlert(tlsalert::kWarning, tlsalert::kNoRenegotiation, true);
        return PYX_OK;
    }
    if (!isClient && type == 1 && !ssl3) {
        m_records.sendAlert(tlsalert::kWarning, tlsalert::kNoRenegotiation, true);
        return PYX_OK;
    }
    m_records.sendAlert(tlsalert::kFatal,
                        ssl3 ? tlsalert::kHandshakeFailure : tlsalert::kUnexpectedMessage, true);
    return PYX_ERROR_IO;
}

int TLSConnection::read(char* buffer, int size, int& length) {
    length = 0;
    if (!m_established || m_broken)
        return PYX_ERROR_IO;
    if (m_result.ssl2)
        return m_result.ssl2->read(buffer, size, length);
    const bool wait = !m_records.io().nonBlockingMode();
    // The tail of an earlier write goes out even when nothing more is written.
    if (m_records.pendingOutput() && m_records.flush(false) != PYX_OK && wait) {
        m_broken = true;
        return PYX_ERROR_IO;
    }
    while (m_appData.empty()) {
        std::uint8_t type = 0;
        TLSBytes body;
        int rc = m_records.readRecord(type, body, wait);
        if (rc == PYX_WOULD_BLOCK)
            return rc;
        if (rc != PYX_OK) {
            m_broken = true;
            if (rc == PYX_ERROR_BAD_MAC || rc == PYX_ERROR_BAD_MESSAGE)
                dropSession();
            return PYX_ERROR_IO;
        }
        switch (type) {
        case tlsrecord::kApplicationData:
            // The loop runs while nothing is held: the record becomes the held bytes.
            m_appData.swap(body);
            break;
        case tlsrecord::kAlert:
            if (body.size() != 2 || body[0] == tlsalert::kFatal ||
                body[1] == tlsalert::kCloseNotify) {
                if (body.size() != 2 || body[0] == tlsalert::kFatal)
                    dropSession();
                m_broken = true;
                return PYX_ERROR_IO;
            }
            break;
        case tlsrecord::kHandshake:
            rc = refuseRenegotiation(body);
            if (rc == PYX_OK)
                rc = m_records.idleRecord();
            if (rc != PYX_OK) {
                m_broken = true;
                return PYX_ERROR_IO;
            }
            break;
        default:
            m_records.sendAlert(tlsalert::kFatal, tlsalert::kUnexpectedMessage, true);
            m_broken = true;
            dropSession();
            return PYX_ERROR_IO;
        }
    }
    std::size_t n = std::min(m_appData.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, m_appData.data(), n);
    m_appData.erase(m_appData.begin(), m_appData.begin() + n);
    length = static_cast<int>(n);
    return PYX_OK;
}

int TLSConnection::write(const char* buffer, int size, int& length) {
    length = 0;
    if (!m_established || m_broken)
        return PYX_ERROR_IO;
    if (m_result.ssl2)
        return m_result.ssl2->write(buffer, size, length);
    const bool wait = !m_records.io().nonBlockingMode();
    // The tail of an earlier write goes first.
    if (m_records.pendingOutput()) {
        int rc = m_records.flush(wait);
        if (rc != PYX_OK) {
            if (rc != PYX_WOULD_BLOCK)
                m_broken = true;
            return rc == PYX_WOULD_BLOCK ? rc : PYX_ERROR_IO;
        }
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer);
    std::size_t left = static_cast<std::size_t>(size);
    while (left > 0) {
        std::size_t n = std::min(left, tlsrecord::kMaxPlaintext);
        // A client's CBC data goes 1 and n-1, so no record's IV is known in advance.
        if (m_config->sessionType == PYX_SESSION_TYPE_CLIENT && m_records.cbcWrite() &&
            n > 1 && left == static_cast<std::size_t>(size))
            n = 1;
        int rc = m_records.writeRecord(tlsrecord::kApplicationData, p, n, wait);
        if (rc != PYX_OK && rc != PYX_WOULD_BLOCK) {
            m_broken = true;
            return PYX_ERROR_IO;
        }
        p += n;
        left -= n;
        length += static_cast<int>(n);
        if (rc == PYX_WOULD_BLOCK)
            return PYX_OK;  // taken; its tail goes first next time
    }
    return PYX_OK;
}

void TLSConnection::close() {
    // SSL 2.0 has no close message.
    if (m_established && !m_broken && !m_result.ssl2) {
        m_records.sendAlert(tlsalert::kWarning, tlsalert::kCloseNotify, false);
    }
    m_established = false;
}
