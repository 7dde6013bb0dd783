// Decoding and re-encoding one certificate through the generic schema, beside
// OpenSSL's d2i_X509/i2d_X509 on the same bytes; prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "asngeneric.h"
#include "asnprimitive.h"
#include "asnx509certificate.h"
#include "benchutil.h"

namespace {

// A self-signed P-256 certificate with a few extensions, made once.
const std::vector<unsigned char>& certificate() {
    static std::vector<unsigned char> der = [] {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 0x1234567);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("DE"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Pyx Bench"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("bench.invalid"), -1, -1,
                                   0);
        X509_set_issuer_name(x, name);
        X509_set_pubkey(x, key);
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        const char* exts[][2] = {{"basicConstraints", "critical,CA:TRUE"},
                                 {"keyUsage", "critical,keyCertSign,cRLSign,digitalSignature"},
                                 {"subjectKeyIdentifier", "hash"},
                                 {"subjectAltName", "DNS:bench.invalid,DNS:www.bench.invalid"}};
        for (auto& e : exts) {
            X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1]);
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(x, key, EVP_sha256());
        unsigned char* out = nullptr;
        int n = i2d_X509(x, &out);
        std::vector<unsigned char> bytes(out, out + n);
        OPENSSL_free(out);
        X509_free(x);
        EVP_PKEY_free(key);
        return bytes;
    }();
    return der;
}

// The certificate decoded into a fresh T and, unless only decoding is
// timed, written back.
template <class T>
void decode_encode(benchmark::State& state, bool encode) {
    std::vector<unsigned char> in = certificate();
    for (auto _ : state) {
        T cert;
        PYXASNCBuffer v(in.data(), static_cast<std::uint32_t>(in.size()));
        if (cert.read(v) != 0)
            state.SkipWithError("decode failed");
        if (!encode) {
            benchmark::DoNotOptimize(&cert);
            continue;
        }
        PYXASNBuffer out;
        if (cert.write(out) != 0 || out.remaining != in.size())
            state.SkipWithError("encode");
        benchmark::DoNotOptimize(out.current);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// Writing a value that was written before reuses every cached encoding.
template <class T>
void cached_encode(benchmark::State& state) {
    std::vector<unsigned char> in = certificate();
    T cert;
    PYXASNCBuffer v(in.data(), static_cast<std::uint32_t>(in.size()));
    cert.read(v);
    for (auto _ : state) {
        PYXASNBuffer out;
        cert.write(out);
        benchmark::DoNotOptimize(out.current);
    }
}

void BM_PyxGenericDecodeEncode(benchmark::State& state) {
    decode_encode<ASNGenericNode>(state, true);
}
BENCHMARK(BM_PyxGenericDecodeEncode);

void BM_OpenSSLDecodeEncode(benchmark::State& state) {
    const std::vector<unsigned char>& in = certificate();
    for (auto _ : state) {
        const unsigned char* p = in.data();
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(in.size()));
        if (!x)
            state.SkipWithError("d2i_X509 failed");
        unsigned char* out = nullptr;
        int n = i2d_X509(x, &out);
        if (n != static_cast<int>(in.size()))
            state.SkipWithError("i2d_X509");
        benchmark::DoNotOptimize(out);
        OPENSSL_free(out);
        X509_free(x);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_OpenSSLDecodeEncode);

void BM_PyxCachedEncode(benchmark::State& state) {
    cached_encode<ASNGenericNode>(state);
}
BENCHMARK(BM_PyxCachedEncode);

// The same bytes through the certificate schema, whose names keep sorted
// RDNs and whose times make their alternative on first use.
void BM_PyxCertificateDecodeEncode(benchmark::State& state) {
    decode_encode<PYXASNx509Certificate>(state, true);
}
BENCHMARK(BM_PyxCertificateDecodeEncode);

void BM_PyxCertificateDecode(benchmark::State& state) {
    decode_encode<PYXASNx509Certificate>(state, false);
}
BENCHMARK(BM_PyxCertificateDecode);

void BM_PyxCertificateCachedEncode(benchmark::State& state) {
    cached_encode<PYXASNx509Certificate>(state);
}
BENCHMARK(BM_PyxCertificateCachedEncode);

// A long list built element by element, as a CRL's entries are, then written.
void BM_PyxBuildList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        PYXASNSequenceOf<PYXASNInteger> list;
        for (int i = 0; i < n; ++i) list.add_child()->set_value(i);
        PYXASNBuffer out;
        list.write(out);
        benchmark::DoNotOptimize(out.current);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PyxBuildList)->Arg(1000)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("certificate: %zu bytes\n", certificate().size());
    benchutil::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double pyx = reporter.time("BM_PyxGenericDecodeEncode");
    double ossl = reporter.time("BM_OpenSSLDecodeEncode");
    if (pyx > 0 && ossl > 0) {
        std::printf("decode + encode, generic schema / d2i_X509 + i2d_X509: %.2f\n", pyx / ossl);
    }
    benchmark::Shutdown();
    return 0;
}
