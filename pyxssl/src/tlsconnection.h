// One secure connection of a socket handle: the handshake of its session
// type, then application data in records, then close_notify.
#ifndef TLSCONNECTION_H
#define TLSCONNECTION_H

#include <cstddef>
#include <memory>

#include "tlshandshake.h"
#include "tlsrecord.h"

class TLSConnection {
public:
    TLSConnection(std::unique_ptr<TLSHandshakeConfig> config, int fd, bool nonBlockingMode);
    ~TLSConnection();
    // 0 or a handshake code; the connection is usable only after 0.
    int handshake();
    const TLSHandshakeResult& result() const { return m_result; }
    // The API's read and write codes (0, 406, 502).
    int read(char* buffer, int size, int& length);
    int write(const char* buffer, int size, int& length);
    // close_notify when established, without waiting.
    void close();
#ifdef PYX_TLS_TEST_HOOKS
    // Master secret and randoms of the handshake, kept in test builds only.
    const TLSBytes& masterSecret() const { return m_master; }
    const unsigned char* clientRandom() const { return m_clientRandom; }
    const unsigned char* serverRandom() const { return m_serverRandom; }
#endif

private:
    int refuseRenegotiation(const TLSBytes& handshakeBytes);
    void dropSession();

    std::unique_ptr<TLSHandshakeConfig> m_config;
    TLSRecordLayer m_records;
    TLSHandshakeResult m_result;
#ifdef PYX_TLS_TEST_HOOKS
    TLSBytes m_master;
    unsigned char m_clientRandom[32] = {0};
    unsigned char m_serverRandom[32] = {0};
#endif
    bool m_established = false;
    bool m_broken = false;
    TLSBytes m_appData;  // decrypted bytes the caller has not taken
};

#endif
