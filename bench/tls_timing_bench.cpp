// Does a bad ClientKeyExchange block show in the server's timing? The engine's
// TLS 1.0 server (0A, RSA-2048) against a raw client that sends one flight:
// ClientKeyExchange, ChangeCipherSpec and a Finished whose MAC fails, so
// every class ends in the same bad_record_mac alert. The good class sends
// the intended premaster with the Finished MAC flipped; each bad class a
// block the server must replace by its random premaster. Two clocks: the
// client's, from the flight's write to the alert, and the server thread's
// CPU time for its whole handshake (which no other process's load shifts).
// Classes go in a fresh random order each round; each class is paired with
// the good class of its round, and the table gives the median of those
// differences with its 95 % interval (bootstrap over the rounds, 2000 draws).
//   tls_timing_bench [--samples=N]   (rounds, 1500 by default; other options ignored)
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchutil.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxtlsapi.h"
#include "tlsapi.h"
#include "tlsenvironment.h"
#include "tlsrawclient.h"
#include "tlsvalidation.h"

namespace {

struct Class {
    const char* name;
    std::function<void(std::string& block)> make;  // from the good block
    bool good;
    std::string encrypted;
    std::vector<double> wall, cpu;  // one per round, -1 where it failed
};

struct Sample {
    double wall = -1;  // microseconds, -1 when the server answered otherwise
    double cpu = -1;
};

// Raw RSA with the certificate's public key: the block as the test made it.
std::string encryptRaw(const std::string& certificate, const std::string& block) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(certificate.data());
    std::unique_ptr<X509, void (*)(X509*)> x509(
        d2i_X509(nullptr, &p, static_cast<long>(certificate.size())), X509_free);
    if (!x509)
        return std::string();
    EVP_PKEY* key = X509_get0_pubkey(x509.get());
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                               EVP_PKEY_CTX_free);
    std::string out(block.size(), '\0');
    std::size_t n = out.size();
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &n,
                         reinterpret_cast<const unsigned char*>(block.data()), block.size()) != 1)
        return std::string();
    out.resize(n);
    return out;
}

// One handshake up to the alert.
Sample sample(pyx_env_handle env, const PYXKRYAlgorithmFactory& f, Class& c,
              std::string* certificate) {
    Sample out;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return out;
    double micros = -1;
    {
        tlsraw::EngineSocket server(env, pair[1], false);
        tlsraw::RawClient client(f, pair[0]);
        client.hello(kTLS1Version, {0x0A});
        if (client.serverFlight()) {
            if (certificate)
                *certificate = client.serverCertificate();
            TLSBytes premaster(48, 0x5a);
            premaster[0] = 3;
            premaster[1] = 1;
            client.hold();
            if (!c.encrypted.empty()) {
                client.keyExchange(c.encrypted, premaster);
                client.finished([&](TLSBytes& plain, std::size_t macAt) {
                    if (c.good)
                        plain[macAt] ^= 1;
                });
                auto start = std::chrono::steady_clock::now();
                client.flush();
                int alert = client.answer();
                auto end = std::chrono::steady_clock::now();
                if (alert == (tlsalert::kFatal << 8 | tlsalert::kBadRecordMac))
                    micros = std::chrono::duration<double, std::micro>(end - start).count();
            }
        }
        shutdown(pair[0], SHUT_RDWR);
        server.join();
        if (micros >= 0) {
            out.wall = micros;
            out.cpu = server.cpuMicros;
        }
    }
    close(pair[0]);
    close(pair[1]);
    return out;
}

double medianOf(std::vector<double> v) { return benchutil::median(std::move(v)); }

// Each bad class against the good one of the same rounds.
bool table(const char* clock, const std::vector<Class>& classes,
           std::vector<double> Class::*series) {
    std::printf("\n%s\n%-22s %10s %12s  %s\n", clock, "class", "median us", "diff us",
                "95 % interval us");
    const std::vector<double>& base = classes[0].*series;
    std::mt19937 draw(777);
    bool allSpanZero = true;
    for (const Class& c : classes) {
        const std::vector<double>& own = c.*series;
        std::vector<double> mine, diffs;
        for (std::size_t r = 0; r < own.size() && r < base.size(); ++r)
            if (own[r] >= 0 && base[r] >= 0) {
                mine.push_back(own[r]);
                diffs.push_back(own[r] - base[r]);
            }
        if (diffs.empty())
            continue;
        if (c.good) {
            std::printf("%-22s %10.1f %12s\n", c.name, medianOf(mine), "-");
            continue;
        }
        std::vector<double> medians;
        std::uniform_int_distribution<std::size_t> pick(0, diffs.size() - 1);
        for (int i = 0; i < 2000; ++i) {
            std::vector<double> r(diffs.size());
            for (double& x : r)
                x = diffs[pick(draw)];
            medians.push_back(medianOf(std::move(r)));
        }
        std::sort(medians.begin(), medians.end());
        double low = medians[50], high = medians[1949];
        allSpanZero = allSpanZero && low <= 0 && high >= 0;
        std::printf("%-22s %10.1f %12.1f  [%.1f, %.1f]\n", c.name, medianOf(mine),
                    medianOf(diffs), low, high);
    }
    std::printf("every interval spans zero: %s\n", allSpanZero ? "yes" : "no");
    return allSpanZero;
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 1500;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--samples=", 10) == 0)
            samples = std::atoi(argv[i] + 10);
    char d[] = "/tmp/tlstimingXXXXXX";
    if (!mkdtemp(d))
        return 1;
    std::string dir = d;
    std::string cmd = "cd " + dir +
                      " && openssl req -x509 -sha1 -newkey rsa:2048 -nodes -keyout s.key "
                      "-out s.pem -days 30 -subj '/CN=Bench' >/dev/null 2>&1 && " +
                      PYX_BENCH_BIN_DIR "/kdbmake k.kdb pw s:s.pem:s.key:dt >/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return 1;
    setenv("PYX_CIPHER_TLSV1", "514", 1);
    pyx_env_handle env = 0;
    std::string path = dir + "/k.kdb";
    if (pyx_environment_open(&env) ||
        pyx_attribute_set_buffer(env, PYX_KEYRING_FILE, path.c_str(), 0) ||
        pyx_attribute_set_buffer(env, PYX_KEYRING_PW, "pw", 0) ||
        pyx_attribute_set_buffer(env, PYX_V3_CIPHER_SPECS, "0A", 0) ||
        pyx_attribute_set_enum(env, PYX_SESSION_TYPE, PYX_SESSION_TYPE_SERVER) ||
        pyx_environment_init(env))
        return 1;
    auto object = std::static_pointer_cast<TLSEnvironment>(
        tlsapi::handles().find(env, TLSHandleObject::Kind::Environment));
    const PYXKRYAlgorithmFactory& f = *object->validation()->factory();

    std::vector<Class> classes = {
        {"good block", [](std::string&) {}, true, {}, {}, {}},
        {"block type 01", [](std::string& b) { b[1] = 1; }, false, {}, {}, {}},
        {"no zero separator", [](std::string& b) { b[b.size() - 49] = 0x11; }, false, {}, {}, {}},
        {"47-byte secret",
         [](std::string& b) {
             b[b.size() - 49] = 0x11;
             b[b.size() - 48] = 0;
         },
         false, {}, {}, {}},
        {"wrong version bytes", [](std::string& b) { b[b.size() - 47] = 0x02; }, false, {}, {},
         {}},
    };
    // The certificate from one handshake, then each class's block once.
    std::string certificate;
    Class probe{"probe", nullptr, true, "x", {}, {}};
    sample(env, f, probe, &certificate);
    std::string good(256, '\x77');
    good[0] = 0;
    good[1] = 2;
    good[256 - 49] = 0;
    good[256 - 48] = 3;
    good[256 - 47] = 1;
    std::fill(good.begin() + 256 - 46, good.end(), '\x5a');
    for (Class& c : classes) {
        std::string block = good;
        c.make(block);
        c.encrypted = encryptRaw(certificate, block);
        if (c.encrypted.empty()) {
            std::fprintf(stderr, "tls_timing_bench: no encrypted block for %s\n", c.name);
            return 1;
        }
    }
    // Warm-up, then the rounds.
    for (int i = 0; i < 50; ++i)
        for (Class& c : classes)
            sample(env, f, c, nullptr);
    std::mt19937 order(12345);
    std::vector<std::size_t> at(classes.size());
    for (std::size_t i = 0; i < at.size(); ++i)
        at[i] = i;
    int failed = 0;
    for (int round = 0; round < samples; ++round) {
        std::shuffle(at.begin(), at.end(), order);
        for (std::size_t i : at) {
            Sample t = sample(env, f, classes[i], nullptr);
            if (t.wall < 0)
                ++failed;
            classes[i].wall.push_back(t.wall);
            classes[i].cpu.push_back(t.cpu);
        }
    }
    std::printf("%d rounds, %d handshakes without the expected alert\n", samples, failed);
    table("client's clock, flight to alert", classes, &Class::wall);
    table("server thread's CPU time, whole handshake", classes, &Class::cpu);
    pyx_environment_close(&env);
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
