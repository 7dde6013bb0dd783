// The engine's SSL 2.0 server beside its own TLS 1.0 on one RSA-2048 key, in
// one run: nobody else speaks SSL 2.0, so kind 7 is driven by a small
// in-process client of this program, and 0A by the engine's TLS client.
// Both handshakes cost one RSA decryption; the ratio shows what the SSL 2.0
// path adds. Then bulk MB/s, 16 KiB writes from the client, for both.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxtlsapi.h"
#include "ssl2server.h"
#include "tlsapi.h"
#include "tlsenvironment.h"
#include "tlsvalidation.h"

namespace {

class FdTransport : public ssl2::Transport {
public:
    explicit FdTransport(int fd) : m_fd(fd) {}
    int readFully(std::uint8_t* p, std::size_t n) override {
        while (n > 0) {
            ssize_t got = ::read(m_fd, p, n);
            if (got <= 0)
                return PYX_ERROR_IO;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return 0;
    }
    int writeFully(const std::uint8_t* p, std::size_t n) override {
        while (n > 0) {
            ssize_t put = ::send(m_fd, p, n, MSG_NOSIGNAL);
            if (put <= 0)
                return PYX_ERROR_IO;
            p += put;
            n -= static_cast<std::size_t>(put);
        }
        return 0;
    }

private:
    int m_fd;
};

struct Setup {
    std::string dir;
    pyx_env_handle server = 0;
    pyx_env_handle client = 0;
    std::unique_ptr<TLSValidation> validation;  // the bench client's primitives
    std::unique_ptr<ssl2::Crypto> crypto;

    Setup() {
        char d[] = "/tmp/ssl2benchXXXXXX";
        if (!mkdtemp(d))
            std::abort();
        dir = d;
        std::string cmd = "cd " + dir +
                          " && openssl req -x509 -sha1 -newkey rsa:2048 -nodes -keyout s.key "
                          "-out s.pem -days 30 -subj '/CN=Bench' >/dev/null 2>&1 && " +
                          PYX_BENCH_BIN_DIR "/kdbmake k.kdb pw s:s.pem:s.key:dt >/dev/null";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
        setenv("PYX_CIPHER_TLSV1", "514", 1);
        server = open("k.kdb", PYX_SESSION_TYPE_SERVER);
        client = open("k.kdb", PYX_SESSION_TYPE_CLIENT);
        validation = std::make_unique<TLSValidation>();
        if (validation->attachFactory() != 0)
            std::abort();
        crypto = std::make_unique<ssl2::Crypto>(*validation->factory());
    }
    ~Setup() {
        pyx_environment_close(&server);
        pyx_environment_close(&client);
        std::system(("rm -rf " + dir).c_str());
    }
    pyx_env_handle open(const char* kdb, int type) {
        pyx_env_handle e = 0;
        std::string path = dir + "/" + kdb;
        if (pyx_environment_open(&e) ||
            pyx_attribute_set_buffer(e, PYX_KEYRING_FILE, path.c_str(), 0) ||
            pyx_attribute_set_buffer(e, PYX_KEYRING_PW, "pw", 0) ||
            pyx_attribute_set_buffer(e, PYX_V2_CIPHER_SPECS, "7", 0) ||
            pyx_attribute_set_buffer(e, PYX_V3_CIPHER_SPECS, "0A", 0) ||
            pyx_attribute_set_enum(e, PYX_SESSION_TYPE, type) || pyx_environment_init(e))
            std::abort();
        return e;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// The client side of an SSL 2.0 handshake for kind 7, as the protocol
// document gives it.
bool ssl2Client(ssl2::RecordLayer& records, const ssl2::Crypto& crypto) {
    const ssl2::Kind& kind = *ssl2::kindByCode(7);
    ssl2::Bytes challenge(16);
    crypto.random(challenge.data(), challenge.size());
    ssl2::Bytes hello{ssl2::kClientHello, 0, 2, 0, 3, 0, 0, 0, 16, 0x07, 0x00, 0xC0};
    hello.insert(hello.end(), challenge.begin(), challenge.end());
    if (records.write(hello.data(), hello.size()))
        return false;
    ssl2::Bytes sh;
    if (records.read(sh) || sh.size() < 11 || sh[0] != ssl2::kServerHello)
        return false;
    std::size_t certLength = sh[5] << 8 | sh[6];
    std::size_t specsLength = sh[7] << 8 | sh[8];
    std::size_t idLength = sh[9] << 8 | sh[10];
    if (sh.size() != 11 + certLength + specsLength + idLength)
        return false;
    const unsigned char* p = sh.data() + 11;
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certLength));
    if (!cert)
        return false;
    ssl2::Bytes connectionId(sh.end() - static_cast<std::ptrdiff_t>(idLength), sh.end());
    ssl2::SecretBytes master(kind.keyBytes);
    crypto.random(master.data(), master.size());
    ssl2::Bytes iv(8);
    crypto.random(iv.data(), iv.size());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(X509_get0_pubkey(cert), nullptr);
    std::size_t encryptedLength = 512;
    ssl2::Bytes encrypted(encryptedLength);
    bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_encrypt(ctx, encrypted.data(), &encryptedLength, master.data(),
                               master.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    X509_free(cert);
    if (!ok)
        return false;
    encrypted.resize(encryptedLength);
    ssl2::Bytes cmk{ssl2::kClientMasterKey,
                    0x07,
                    0x00,
                    0xC0,
                    0,
                    0,
                    static_cast<std::uint8_t>(encryptedLength >> 8),
                    static_cast<std::uint8_t>(encryptedLength),
                    0,
                    8};
    cmk.insert(cmk.end(), encrypted.begin(), encrypted.end());
    cmk.insert(cmk.end(), iv.begin(), iv.end());
    if (records.write(cmk.data(), cmk.size()))
        return false;
    ssl2::SecretBytes material =
        ssl2::keyMaterial(crypto, master, challenge, connectionId, kind.keyBytes);
    ssl2::SecretBytes serverWrite(material.begin(), material.begin() + kind.keyBytes);
    ssl2::SecretBytes clientWrite(material.begin() + kind.keyBytes, material.end());
    if (!records.startCipher(kind, serverWrite, clientWrite, iv))
        return false;
    ssl2::Bytes finished{ssl2::kClientFinished};
    finished.insert(finished.end(), connectionId.begin(), connectionId.end());
    if (records.write(finished.data(), finished.size()))
        return false;
    ssl2::Bytes verify, serverFinished;
    return records.read(verify) == 0 && verify.size() == 17 && verify[0] == ssl2::kServerVerify &&
           records.read(serverFinished) == 0 && serverFinished[0] == ssl2::kServerFinished;
}

// A server socket on one end of a socket pair, its handshake on a thread.
struct ServerSide {
    pyx_soc_handle soc = 0;
    int rc = -1;
    std::thread thread;
    ServerSide(int fd) {
        pyx_secure_soc_open(setup().server, &soc);
        pyx_attribute_set_numeric_value(soc, PYX_FD, fd);
        thread = std::thread([this] { rc = pyx_secure_soc_init(soc); });
    }
    int join() {
        thread.join();
        return rc;
    }
    ~ServerSide() { pyx_secure_soc_close(&soc); }
};

void BM_SSL2Handshake(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        {
            ServerSide server(fds[0]);
            FdTransport t(fds[1]);
            ssl2::RecordLayer records(t, *s.crypto);
            bool ok = ssl2Client(records, *s.crypto);
            if (!ok)
                ::shutdown(fds[1], SHUT_RDWR);
            if (server.join() != 0 || !ok)
                state.SkipWithError("SSL 2.0 handshake failed");
        }
        ::close(fds[0]);
        ::close(fds[1]);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TLS1Handshake(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        {
            ServerSide server(fds[0]);
            pyx_soc_handle client = 0;
            pyx_secure_soc_open(s.client, &client);
            pyx_attribute_set_numeric_value(client, PYX_FD, fds[1]);
            int rc = pyx_secure_soc_init(client);
            if (rc != 0)
                ::shutdown(fds[1], SHUT_RDWR);
            if (server.join() != 0 || rc != 0)
                state.SkipWithError("TLS 1.0 handshake failed");
            pyx_secure_soc_close(&client);
        }
        ::close(fds[0]);
        ::close(fds[1]);
    }
    state.SetItemsProcessed(state.iterations());
}

// The server reads until the client's end closes.
void drain(pyx_soc_handle soc) {
    std::vector<char> buffer(16384);
    int n = 0;
    while (pyx_secure_soc_read(soc, buffer.data(), static_cast<int>(buffer.size()), &n) == 0) {
    }
}

const std::size_t kChunk = 16384;

void BM_SSL2Bulk(benchmark::State& state) {
    Setup& s = setup();
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    ServerSide server(fds[0]);
    FdTransport t(fds[1]);
    ssl2::RecordLayer records(t, *s.crypto);
    if (!ssl2Client(records, *s.crypto) || server.join() != 0) {
        state.SkipWithError("SSL 2.0 handshake failed");
        ::close(fds[1]);
        ::close(fds[0]);
        return;
    }
    std::thread reader([&] { drain(server.soc); });
    std::vector<std::uint8_t> data(kChunk, 0x61);
    for (auto _ : state) records.writeAll(data.data(), data.size());
    ::shutdown(fds[1], SHUT_RDWR);
    reader.join();
    ::close(fds[1]);
    ::close(fds[0]);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kChunk));
}

void BM_TLS1Bulk(benchmark::State& state) {
    Setup& s = setup();
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    ServerSide server(fds[0]);
    pyx_soc_handle client = 0;
    pyx_secure_soc_open(s.client, &client);
    pyx_attribute_set_numeric_value(client, PYX_FD, fds[1]);
    if (pyx_secure_soc_init(client) != 0 || server.join() != 0) {
        state.SkipWithError("TLS 1.0 handshake failed");
        pyx_secure_soc_close(&client);
        ::close(fds[1]);
        ::close(fds[0]);
        return;
    }
    std::thread reader([&] { drain(server.soc); });
    std::vector<char> data(kChunk, 0x61);
    for (auto _ : state) {
        int written = 0;
        pyx_secure_soc_write(client, data.data(), static_cast<int>(data.size()), &written);
    }
    ::shutdown(fds[1], SHUT_RDWR);
    reader.join();
    pyx_secure_soc_close(&client);
    ::close(fds[1]);
    ::close(fds[0]);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kChunk));
}

BENCHMARK(BM_SSL2Handshake)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TLS1Handshake)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SSL2Bulk)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TLS1Bulk)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    // No third party speaks SSL 2.0: the engine's TLS 1.0 stands as the peer.
    reporter.print_pair("handshake, kind 7 beside TLS 1.0 0A", "BM_SSL2Handshake/real_time",
                        "BM_TLS1Handshake/real_time", -1);
    reporter.print_pair("bulk 16 KiB writes, kind 7 beside 0A", "BM_SSL2Bulk/real_time",
                        "BM_TLS1Bulk/real_time", -1);
    return rc;
}
