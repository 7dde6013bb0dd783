// The SSL engine beside OpenSSL: the session-ID cache against an SSL_CTX's
// session cache (512 sessions, from 1 and 16 threads), and the certificate
// elements of the system's roots against OpenSSL's name printing.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchutil.h"
#include "certinfo.h"
#include "sessioncache.h"

namespace {

constexpr int kSessions = 512;

// Random bytes, as servers make session ids; the same for every run.
std::string sessionId(int i) {
    std::mt19937 random(static_cast<unsigned>(i) + 1);
    std::string id(32, '\0');
    for (char& c : id)
        c = static_cast<char>(random() & 0xFF);
    return id;
}

// Each thread adds and finds its own share of the 512 ids, so the cache
// holds 512 live sessions whatever the thread count.
struct Share {
    int first;
    int count;
};
Share shareOf(const benchmark::State& state) {
    int n = kSessions / state.threads();
    return {static_cast<int>(state.thread_index()) * n, n};
}

// One cache for every run, as a server keeps one: both sides start warm.
TLSSessionCache& pyxCache() {
    static TLSSessionCache* cache = new TLSSessionCache(kSessions, 86400);
    return *cache;
}

SSL_CTX* opensslCache() {
    static SSL_CTX* ctx = [] {
        SSL_CTX* c = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_AUTO_CLEAR);
        SSL_CTX_sess_set_cache_size(c, kSessions);
        SSL_CTX_set_timeout(c, 86400);
        return c;
    }();
    return ctx;
}

void CacheAddFindPyx(benchmark::State& state) {
    TLSSessionCache& cache = pyxCache();
    Share share = shareOf(state);
    std::vector<TLSSession> sessions(share.count);
    for (int i = 0; i < share.count; ++i) {
        sessions[i].id = sessionId(share.first + i);
        sessions[i].masterSecret.assign(48, 0x42);
        sessions[i].protocol = 0x0300;
        sessions[i].cipher = 0x0A;
        sessions[i].time = std::time(nullptr);
    }
    TLSSession out;
    for (auto _ : state) {
        for (const TLSSession& s : sessions)
            cache.add(s);
        for (const TLSSession& s : sessions)
            benchmark::DoNotOptimize(cache.find(s.id, out));
    }
    state.SetItemsProcessed(state.iterations() * share.count);
}
BENCHMARK(CacheAddFindPyx)->Threads(1)->Threads(16)->UseRealTime();

void CacheAddFindOpenSSL(benchmark::State& state) {
    SSL_CTX* ctx = opensslCache();
    Share share = shareOf(state);
    // The cache lookup of a handshake runs on a connection object.
    SSL* ssl = SSL_new(ctx);
    std::vector<SSL_SESSION*> sessions(share.count);
    std::vector<std::string> ids(share.count);
    const unsigned char master[48] = {0x42};
    for (int i = 0; i < share.count; ++i) {
        ids[i] = sessionId(share.first + i);
        sessions[i] = SSL_SESSION_new();
        SSL_SESSION_set1_id(sessions[i], reinterpret_cast<const unsigned char*>(ids[i].data()),
                            static_cast<unsigned>(ids[i].size()));
        SSL_SESSION_set1_master_key(sessions[i], master, sizeof master);
        SSL_SESSION_set_protocol_version(sessions[i], TLS1_VERSION);
        SSL_SESSION_set_time(sessions[i], static_cast<long>(std::time(nullptr)));
        SSL_SESSION_set_timeout(sessions[i], 86400);
    }
    for (auto _ : state) {
        for (SSL_SESSION* s : sessions)
            SSL_CTX_add_session(ctx, s);
        for (const std::string& id : ids)
            benchmark::DoNotOptimize(SSL_has_matching_session_id(
                ssl, reinterpret_cast<const unsigned char*>(id.data()),
                static_cast<unsigned>(id.size())));
    }
    state.SetItemsProcessed(state.iterations() * share.count);
    for (SSL_SESSION* s : sessions)
        SSL_SESSION_free(s);
    SSL_free(ssl);
}
BENCHMARK(CacheAddFindOpenSSL)->Threads(1)->Threads(16)->UseRealTime();

// The DER of every certificate of the system's bundle.
const std::vector<std::string>& roots() {
    static std::vector<std::string> all = [] {
        std::vector<std::string> out;
        FILE* f = std::fopen("/etc/ssl/certs/ca-certificates.crt", "r");
        if (!f)
            return out;
        while (X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
            unsigned char* der = nullptr;
            int n = i2d_X509(x, &der);
            if (n > 0)
                out.emplace_back(reinterpret_cast<char*>(der), n);
            OPENSSL_free(der);
            X509_free(x);
        }
        std::fclose(f);
        return out;
    }();
    return all;
}

void CertElementsPyx(benchmark::State& state) {
    const std::vector<std::string>& all = roots();
    if (all.empty()) {
        state.SkipWithError("no certificate bundle");
        return;
    }
    for (auto _ : state) {
        for (const std::string& der : all) {
            TLSCertInfo info;
            benchmark::DoNotOptimize(
                info.build(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
        }
    }
    state.counters["certificates"] = static_cast<double>(all.size());
}
BENCHMARK(CertElementsPyx);

// Decoding, both names in RFC 2253 and each element's attribute by NID.
void CertElementsOpenSSL(benchmark::State& state) {
    const std::vector<std::string>& all = roots();
    if (all.empty()) {
        state.SkipWithError("no certificate bundle");
        return;
    }
    const int nids[] = {NID_commonName,         NID_localityName,       NID_stateOrProvinceName,
                        NID_countryName,        NID_organizationName,   NID_organizationalUnitName,
                        NID_postalCode,         NID_pkcs9_emailAddress};
    BIO* bio = BIO_new(BIO_s_mem());
    char text[1024];
    for (auto _ : state) {
        for (const std::string& der : all) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
            for (X509_NAME* name : {X509_get_subject_name(x), X509_get_issuer_name(x)}) {
                X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
                char* out;
                benchmark::DoNotOptimize(BIO_get_mem_data(bio, &out));
                BIO_reset(bio);
                for (int nid : nids)
                    benchmark::DoNotOptimize(
                        X509_NAME_get_text_by_NID(name, nid, text, sizeof text));
            }
            X509_free(x);
        }
    }
    BIO_free(bio);
    state.counters["certificates"] = static_cast<double>(all.size());
}
BENCHMARK(CertElementsOpenSSL);

class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter()
        : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        print_pair("session cache, 512 adds and finds, 1 thread",
                   "CacheAddFindPyx/real_time/threads:1", "CacheAddFindOpenSSL/real_time/threads:1",
                   1.0);
        print_pair("session cache, 512 adds and finds, 16 threads",
                   "CacheAddFindPyx/real_time/threads:16",
                   "CacheAddFindOpenSSL/real_time/threads:16", 1.0);
        char what[64];
        std::snprintf(what, sizeof what, "certificate elements, %zu roots", roots().size());
        print_pair(what, "CertElementsPyx", "CertElementsOpenSSL", 1.0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return benchutil::run_benchmarks(argc, argv, reporter);
}
