// Certificates and CRLs beside OpenSSL: decoding and re-encoding every
// certificate of the machine's CA bundle, and CRLs of 10 000 and 100 000
// entries, against d2i_X509/i2d_X509 and d2i_X509_CRL/i2d_X509_CRL on the
// same bytes. Prints the ratios, and the cost per CRL entry at both sizes
// (equal for linear decoding).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "asncrl.h"
#include "asnx509certificate.h"
#include "benchutil.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char kBundle[] = "/etc/ssl/certs/ca-certificates.crt";

const std::vector<Bytes>& bundle() {
    static std::vector<Bytes> certs = [] {
        std::vector<Bytes> out;
        BIO* in = BIO_new_file(kBundle, "r");
        if (!in)
            return out;
        while (X509* x = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
            unsigned char* der = nullptr;
            int n = i2d_X509(x, &der);
            out.emplace_back(der, der + n);
            OPENSSL_free(der);
            X509_free(x);
        }
        BIO_free(in);
        return out;
    }();
    return certs;
}

// A signed v2 CRL of n entries with 16-byte serial numbers; every fourth
// entry has a reason code.
Bytes make_crl(int n) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509_CRL* crl = X509_CRL_new();
    X509_CRL_set_version(crl, X509_CRL_VERSION_2);
    X509_NAME* issuer = X509_NAME_new();
    X509_NAME_add_entry_by_txt(issuer, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Pyx Bench"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Bench CA"), -1, -1, 0);
    X509_CRL_set_issuer_name(crl, issuer);
    ASN1_TIME* now = ASN1_TIME_set(nullptr, 1700000000);
    X509_CRL_set1_lastUpdate(crl, now);
    X509_CRL_set1_nextUpdate(crl, now);
    ASN1_ENUMERATED* reason = ASN1_ENUMERATED_new();
    ASN1_ENUMERATED_set(reason, 1);
    for (int i = 0; i < n; ++i) {
        X509_REVOKED* r = X509_REVOKED_new();
        unsigned char serial[16] = {0x4A};
        for (int k = 0; k < 4; ++k) serial[12 + k] = static_cast<unsigned char>(i >> (24 - 8 * k));
        ASN1_INTEGER* s = ASN1_INTEGER_new();
        ASN1_STRING_set(s, serial, sizeof serial);
        X509_REVOKED_set_serialNumber(r, s);
        ASN1_INTEGER_free(s);
        X509_REVOKED_set_revocationDate(r, now);
        if (i % 4 == 0)
            X509_REVOKED_add1_ext_i2d(r, NID_crl_reason, reason, 0, 0);
        X509_CRL_add0_revoked(crl, r);
    }
    X509_CRL_sign(crl, key, EVP_sha256());
    unsigned char* der = nullptr;
    int len = i2d_X509_CRL(crl, &der);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    ASN1_ENUMERATED_free(reason);
    ASN1_TIME_free(now);
    X509_NAME_free(issuer);
    X509_CRL_free(crl);
    EVP_PKEY_free(key);
    return out;
}

const Bytes& crl(int n) {
    static std::map<int, Bytes> made;
    auto it = made.find(n);
    if (it == made.end())
        it = made.emplace(n, make_crl(n)).first;
    return it->second;
}

// Decodes and writes back; the output must be the input.
template <class T>
void pyx_round_trip(benchmark::State& state, const Bytes& in) {
    T object;
    PYXASNCBuffer v(const_cast<unsigned char*>(in.data()), static_cast<std::uint32_t>(in.size()));
    if (object.read(v) != 0) {
        state.SkipWithError("decode failed");
        return;
    }
    PYXASNBuffer out;
    if (object.write(out) != 0 || out.remaining != in.size())
        state.SkipWithError("encode differs");
    benchmark::DoNotOptimize(out.current);
}

void BM_PyxBundle(benchmark::State& state) {
    std::size_t bytes = 0;
    for (const Bytes& c : bundle()) bytes += c.size();
    for (auto _ : state) {
        for (const Bytes& c : bundle()) pyx_round_trip<PYXASNx509Certificate>(state, c);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bundle().size()));
}
BENCHMARK(BM_PyxBundle)->Unit(benchmark::kMillisecond);

void BM_OpenSSLBundle(benchmark::State& state) {
    std::size_t bytes = 0;
    for (const Bytes& c : bundle()) bytes += c.size();
    for (auto _ : state) {
        for (const Bytes& c : bundle()) {
            const unsigned char* p = c.data();
            X509* x = d2i_X509(nullptr, &p, static_cast<long>(c.size()));
            if (!x) {
                state.SkipWithError("d2i_X509 failed");
                break;
            }
            unsigned char* out = nullptr;
            if (i2d_X509(x, &out) != static_cast<int>(c.size()))
                state.SkipWithError("i2d_X509");
            benchmark::DoNotOptimize(out);
            OPENSSL_free(out);
            X509_free(x);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bundle().size()));
}
BENCHMARK(BM_OpenSSLBundle)->Unit(benchmark::kMillisecond);

void BM_PyxCRL(benchmark::State& state) {
    const Bytes& in = crl(static_cast<int>(state.range(0)));
    for (auto _ : state) pyx_round_trip<PYXASNCertificateList>(state, in);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PyxCRL)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OpenSSLCRL(benchmark::State& state) {
    const Bytes& in = crl(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const unsigned char* p = in.data();
        X509_CRL* c = d2i_X509_CRL(nullptr, &p, static_cast<long>(in.size()));
        if (!c) {
            state.SkipWithError("d2i_X509_CRL failed");
            break;
        }
        unsigned char* out = nullptr;
        if (i2d_X509_CRL(c, &out) != static_cast<int>(in.size()))
            state.SkipWithError("i2d_X509_CRL");
        benchmark::DoNotOptimize(out);
        OPENSSL_free(out);
        X509_CRL_free(c);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSSLCRL)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void ratio(const benchutil::TimeReporter& r, const char* what, const char* pyx, const char* ossl) {
    double a = r.time(pyx), b = r.time(ossl);
    if (a > 0 && b > 0)
        std::printf("%s, ours / OpenSSL: %.2f\n", what, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("bundle: %zu certificates from %s; CRLs: %zu and %zu bytes\n", bundle().size(),
                kBundle, crl(10000).size(), crl(100000).size());
    benchutil::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ratio(reporter, "bundle decode + encode", "BM_PyxBundle", "BM_OpenSSLBundle");
    ratio(reporter, "CRL of 10 000 entries", "BM_PyxCRL/10000", "BM_OpenSSLCRL/10000");
    ratio(reporter, "CRL of 100 000 entries", "BM_PyxCRL/100000", "BM_OpenSSLCRL/100000");
    double small = reporter.time("BM_PyxCRL/10000"), large = reporter.time("BM_PyxCRL/100000");
    if (small > 0 && large > 0)
        std::printf("per CRL entry, 100 000 / 10 000 entries: %.2f (1.00 is linear)\n",
                    (large / 100000) / (small / 10000));
    benchmark::Shutdown();
    return 0;
}
