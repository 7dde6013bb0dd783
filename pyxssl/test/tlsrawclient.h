// A test client that builds every message itself over the engine's record
// layer, and an engine socket on its own thread: the attack tests and the
// key-exchange timing benchmark drive the engine with them.
#ifndef TLSRAWCLIENT_H
#define TLSRAWCLIENT_H

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pyxtlsapi.h"
#include "tlsalerts.h"
#include "tlshandshake.h"
#include "tlskeys.h"
#include "tlsrecord.h"

namespace tlsraw {

// One engine handshake, of the environment's session type, (and a read
// after it) on its own thread; the descriptor is shut down at the end.
struct EngineSocket {
    int rc = -1;
    int readRc = -1;
    std::string data;
    double cpuMicros = 0;  // the thread's CPU time in the handshake
    std::thread thread;
    EngineSocket(pyx_env_handle env, int fd, bool readAfter) {
        thread = std::thread([=] {
            pyx_soc_handle soc = 0;
            pyx_secure_soc_open(env, &soc);
            pyx_attribute_set_numeric_value(soc, PYX_FD, fd);
            timespec start{}, end{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            rc = pyx_secure_soc_init(soc);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            cpuMicros = (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3;
            if (rc == 0 && readAfter) {
                char buffer[100];
                int n = 0;
                readRc = pyx_secure_soc_read(soc, buffer, sizeof buffer, &n);
                data.assign(buffer, n > 0 ? n : 0);
            }
            pyx_secure_soc_close(&soc);
            shutdown(fd, SHUT_RDWR);
        });
    }
    void join() { thread.join(); }
};

// A client that builds every message itself over the engine's record layer.
class RawClient {
public:
    RawClient(const PYXKRYAlgorithmFactory& f, int fd) : m_f(f), m_fd(fd), m_records(f, fd, false) {}

    void hello(std::uint16_t version, std::vector<std::uint16_t> suites,
               const TLSBytes& sessionId = TLSBytes()) {
        m_version = version;
        for (int i = 0; i < 32; ++i)
            m_clientRandom[i] = static_cast<unsigned char>(i * 3 + 1);
        TLSWriter w;
        w.u16(version);
        w.bytes(m_clientRandom, 32);
        w.vector(1, [&] { w.bytes(sessionId.data(), sessionId.size()); });
        w.vector(2, [&] {
            for (std::uint16_t s : suites)
                w.u16(s);
        });
        w.vector(1, [&] { w.u8(0); });
        send(tlshs::kClientHello, w.data());
    }
    // Up to ServerHelloDone; false when something else came.
    bool serverFlight() {
        for (;;) {
            std::uint8_t type = 0;
            TLSBytes body, raw;
            if (m_records.readHandshake(type, body, raw) != 0)
                return false;
            m_transcript.insert(m_transcript.end(), raw.begin(), raw.end());
            if (type == tlshs::kServerHello) {
                m_serverVersion = static_cast<std::uint16_t>(body[0] << 8 | body[1]);
                std::memcpy(m_serverRandom, body.data() + 2, 32);
                m_sessionId.assign(body.begin() + 35, body.begin() + 35 + body[34]);
                std::size_t at = 34 + 1 + body[34];
                m_suite = tlsSuite(body[at + 1]);
                m_records.setVersion(m_serverVersion, true);
            } else if (type == tlshs::kCertificate) {
                std::size_t n = body[3] << 16 | body[4] << 8 | body[5];
                m_serverCertificate.assign(reinterpret_cast<const char*>(body.data()) + 6, n);
            } else if (type == tlshs::kServerHelloDone) {
                return true;
            }
        }
    }
    const std::string& serverCertificate() const { return m_serverCertificate; }
    const TLSBytes& sessionId() const { return m_sessionId; }
    std::uint16_t serverVersion() const { return m_serverVersion; }

    // The ClientKeyExchange with this encrypted block; the master secret
    // from the premaster the client means.
    void keyExchange(const std::string& block, const TLSBytes& premaster) {
        TLSWriter w;
        if (m_serverVersion == kSSL3Version)
            w.bytes(block.data(), block.size());
        else
            w.vector(2, [&] { w.bytes(block.data(), block.size()); });
        send(tlshs::kClientKeyExchange, w.data());
        m_master = tlskeys::masterSecret(m_f, m_serverVersion, premaster, m_clientRandom,
                                         m_serverRandom);
        tlskeys::keyBlock(m_f, m_serverVersion, *m_suite, m_master, m_clientRandom,
                          m_serverRandom, m_keys);
        m_records.preparePending(*m_suite, m_keys, true);
    }
    // The ClientKeyExchange of a well-formed premaster (the server's version,
    // then fill bytes), PKCS #1-encrypted to the server certificate's key.
    bool keyExchange(unsigned char fill) {
        TLSBytes premaster(48, fill);
        premaster[0] = 3;
        premaster[1] = m_serverVersion == kTLS1Version ? 1 : 0;
        std::string spki, encrypted;
        if (!tlscrypto::certificatePublicKey(m_serverCertificate, spki) ||
            !tlscrypto::rsaEncrypt(m_f, spki, premaster.data(), 48, encrypted))
            return false;
        keyExchange(encrypted, premaster);
        return true;
    }
    // ChangeCipherSpec, then the Finished record as the tamper function leaves it.
    void finished(const std::function<void(TLSBytes& plain, std::size_t macAt)>& tamper) {
        unsigned char one = 1;
        if (m_hold)
            raw(tlsrecord::kChangeCipherSpec, TLSBytes{1});
        else
            m_records.writeRecord(tlsrecord::kChangeCipherSpec, &one, 1, true);
        TLSBytes body = tlskeys::finished(m_f, m_serverVersion, m_master, true, m_transcript);
        TLSBytes message{tlshs::kFinished, 0, 0, static_cast<unsigned char>(body.size())};
        message.insert(message.end(), body.begin(), body.end());
        m_transcript.insert(m_transcript.end(), message.begin(), message.end());
        if (!tamper) {
            m_records.activateWrite();
            m_records.writeRecord(tlsrecord::kHandshake, message.data(), message.size(), true);
            return;
        }
        TLSRecordMac mac(m_f, m_serverVersion, m_suite->mac, m_keys.clientMac);
        TLSBytes plain = message;
        TLSBytes m = mac.compute(0, tlsrecord::kHandshake, message.data(), message.size());
        std::size_t macAt = plain.size();
        plain.insert(plain.end(), m.begin(), m.end());
        std::size_t pad = 8 - 1 - plain.size() % 8;
        plain.insert(plain.end(), pad + 1, static_cast<unsigned char>(pad));
        tamper(plain, macAt);
        std::size_t whole = plain.size() - plain.size() % 8;
        auto cipher = TLSCipher::make(m_f, m_suite->cipher, true, m_keys.clientKey, m_keys.clientIV);
        cipher->update(plain.data(), whole, plain.data());
        raw(tlsrecord::kHandshake, plain);
    }
    // The server's answer to the Finished: 0 for its own Finished, else its alert.
    int answer() {
        for (;;) {
            std::uint8_t type = 0;
            TLSBytes body, rawMessage;
            int rc = m_records.readHandshake(type, body, rawMessage);
            if (rc != 0)
                return m_records.peerAlert();
            if (type == tlshs::kChangeCipherSpecSeen)
                m_records.activateRead();
            else if (type == tlshs::kFinished)
                return 0;
        }
    }
    void raw(std::uint8_t type, const TLSBytes& fragment) {
        TLSBytes record{type, static_cast<unsigned char>(m_version >> 8),
                        static_cast<unsigned char>(m_version),
                        static_cast<unsigned char>(fragment.size() >> 8),
                        static_cast<unsigned char>(fragment.size())};
        record.insert(record.end(), fragment.begin(), fragment.end());
        if (m_hold)
            m_held.insert(m_held.end(), record.begin(), record.end());
        else
            ::send(m_fd, record.data(), record.size(), MSG_NOSIGNAL);
    }
    // From here the records wait and go out in one write at flush(): the
    // ClientKeyExchange, ChangeCipherSpec and a tampered Finished.
    void hold() { m_hold = true; }
    // The held bytes, for a test that sends them in pieces.
    TLSBytes takeHeld() {
        TLSBytes out;
        out.swap(m_held);
        m_hold = false;
        return out;
    }
    void flush() {
        ::send(m_fd, m_held.data(), m_held.size(), MSG_NOSIGNAL);
        m_held.clear();
        m_hold = false;
    }
    // The next alert the server sends (level << 8 | description), -1 for none.
    int nextAlert() {
        for (;;) {
            std::uint8_t type = 0;
            TLSBytes body;
            int rc = m_records.readRecord(type, body, true);
            // This client's own bound on the server's warnings: read on.
            if (rc == PYX_ERROR_BAD_MESSAGE)
                continue;
            if (rc != 0)
                return -1;
            if (type == tlsrecord::kAlert && body.size() == 2)
                return body[0] << 8 | body[1];
        }
    }
    TLSRecordLayer& records() { return m_records; }

private:
    void send(std::uint8_t type, const TLSBytes& body) {
        TLSBytes message{type, static_cast<unsigned char>(body.size() >> 16),
                         static_cast<unsigned char>(body.size() >> 8),
                         static_cast<unsigned char>(body.size())};
        message.insert(message.end(), body.begin(), body.end());
        m_transcript.insert(m_transcript.end(), message.begin(), message.end());
        if (m_hold) {
            raw(tlsrecord::kHandshake, message);
            return;
        }
        m_records.setVersion(m_version, false);
        m_records.writeRecord(tlsrecord::kHandshake, message.data(), message.size(), true);
    }

    const PYXKRYAlgorithmFactory& m_f;
    int m_fd;
    TLSRecordLayer m_records;
    std::uint16_t m_version = kTLS1Version;
    std::uint16_t m_serverVersion = kTLS1Version;
    unsigned char m_clientRandom[32] = {0};
    unsigned char m_serverRandom[32] = {0};
    const TLSSuite* m_suite = nullptr;
    std::string m_serverCertificate;
    TLSBytes m_sessionId;
    TLSBytes m_transcript, m_master;
    TLSKeyBlock m_keys;
    bool m_hold = false;
    TLSBytes m_held;
};

}  // namespace tlsraw

#endif
