// The secure socket behind the C API's socket handle: its attributes start
// as the environment's; the handshake runs on its descriptor.
#ifndef TLSSOCKET_H
#define TLSSOCKET_H

#include <memory>
#include <mutex>
#include <string>

#include "pyxtlsapi.h"
#include "tlsenvironment.h"
#include "tlshandles.h"

class TLSCertInfo;
class TLSConnection;

class TLSSocket : public TLSHandleObject {
public:
    // Copies the environment's session type, label, lists and switches.
    explicit TLSSocket(std::shared_ptr<TLSEnvironment> environment);
    ~TLSSocket() override;

    int setBuffer(int id, const char* text, int length);
    int getBuffer(int id, const char** text, int* length);
    int setNumeric(int id, int value);
    int setEnum(int id, int value);
    int getEnum(int id, int* value);
    int certInfo(int id, pyx_cert_info_element** elements, int* count);

    // The handshake on the socket's descriptor, then data and close.
    int handshake();
    int read(char* buffer, int size, int* length);
    int write(const char* buffer, int size, int* length);
    void closeConnection();
    // The connection after a handshake (null before), for tests.
    const TLSConnection* connection() const { return m_connection.get(); }

    const std::shared_ptr<TLSEnvironment>& environment() const { return m_environment; }
    bool handshakeDone() const;
    int descriptor() const;
    std::mutex& mutex() const { return m_mutex; }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<TLSEnvironment> m_environment;
    bool m_handshakeDone = false;
    int m_fd = -1;
    int m_sessionType;
    int m_cipherV2;
    int m_cipherV3;
    int m_cipherTLSv1;
    int m_sessionIdNew = PYX_ENUM_UNDEFINED;
    TLSAttributes m_texts;
    std::unique_ptr<TLSConnection> m_connection;
    std::unique_ptr<TLSCertInfo> m_peerCertInfo;
    std::string m_peerCertificate;
    std::mutex m_ioMutex;  // one read or write at a time; the attributes stay readable
};

#endif
