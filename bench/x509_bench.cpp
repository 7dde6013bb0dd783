// Certificates and CRLs beside OpenSSL, each pair doing the same work on the
// same bytes:
// - every certificate of the machine's CA bundle decoded into the typed
//   certificate class and written back, beside d2i_X509/i2d_X509 (which also
//   decodes every public key) and beside an equal-depth peer: OpenSSL's
//   template decoder over the same structure with the keys kept as bytes;
// - CRLs of 1 000 to 1 000 000 entries decoded and written back, beside
//   d2i_X509_CRL/i2d_X509_CRL: time per entry and heap held per decoded entry.
// Medians of three repetitions; one line per pair at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/asn1t.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asncrl.h"
#include "asnx509certificate.h"
#include "benchutil.h"
#include "crlgen.h"

// The certificate structure as OpenSSL templates, the subject public key left
// as algorithm and bytes: what the typed certificate class decodes.
typedef struct {
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* key;
} BENCH_SPKI;
typedef struct {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serial;
    X509_ALGOR* signature;
    X509_NAME* issuer;
    X509_VAL* validity;
    X509_NAME* subject;
    BENCH_SPKI* key;
    ASN1_BIT_STRING* issuerUID;
    ASN1_BIT_STRING* subjectUID;
    STACK_OF(X509_EXTENSION) * extensions;
} BENCH_TBS;
typedef struct {
    BENCH_TBS* tbs;
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* signature;
} BENCH_CERT;

// clang-format off
DECLARE_ASN1_ITEM(BENCH_SPKI)
DECLARE_ASN1_ITEM(BENCH_TBS)
DECLARE_ASN1_FUNCTIONS(BENCH_CERT)

ASN1_SEQUENCE(BENCH_SPKI) = {
    ASN1_SIMPLE(BENCH_SPKI, algorithm, X509_ALGOR),
    ASN1_SIMPLE(BENCH_SPKI, key, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(BENCH_SPKI)

ASN1_SEQUENCE(BENCH_TBS) = {
    ASN1_EXP_OPT(BENCH_TBS, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(BENCH_TBS, serial, ASN1_INTEGER),
    ASN1_SIMPLE(BENCH_TBS, signature, X509_ALGOR),
    ASN1_SIMPLE(BENCH_TBS, issuer, X509_NAME),
    ASN1_SIMPLE(BENCH_TBS, validity, X509_VAL),
    ASN1_SIMPLE(BENCH_TBS, subject, X509_NAME),
    ASN1_SIMPLE(BENCH_TBS, key, BENCH_SPKI),
    ASN1_IMP_OPT(BENCH_TBS, issuerUID, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(BENCH_TBS, subjectUID, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(BENCH_TBS, extensions, X509_EXTENSION, 3),
} ASN1_SEQUENCE_END(BENCH_TBS)

ASN1_SEQUENCE(BENCH_CERT) = {
    ASN1_SIMPLE(BENCH_CERT, tbs, BENCH_TBS),
    ASN1_SIMPLE(BENCH_CERT, algorithm, X509_ALGOR),
    ASN1_SIMPLE(BENCH_CERT, signature, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(BENCH_CERT)

IMPLEMENT_ASN1_FUNCTIONS(BENCH_CERT);
// clang-format on

namespace {

using Bytes = std::vector<unsigned char>;

const char kBundle[] = "/etc/ssl/certs/ca-certificates.crt";
const int kCrlSizes[] = {1000, 10000, 100000, 1000000};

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

const Bytes& crl(int n) {
    static std::map<int, Bytes> made;
    auto it = made.find(n);
    if (it == made.end())
        it = made.emplace(n, crlgen::make_crl(n)).first;
    return it->second;
}

// Bytes the heap holds now.
std::size_t heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Decodes and writes back; the output must be the input.
template <class T>
bool pyx_round_trip(benchmark::State& state, const Bytes& in) {
    T object;
    PYXASNCBuffer v(const_cast<unsigned char*>(in.data()), static_cast<std::uint32_t>(in.size()));
    if (object.read(v) != 0) {
        state.SkipWithError("decode failed");
        return false;
    }
    PYXASNBuffer out;
    if (object.write(out) != 0 || out.remaining != in.size()) {
        state.SkipWithError("encode differs");
        return false;
    }
    benchmark::DoNotOptimize(out.current);
    return true;
}

template <class T, T* (*D2I)(T**, const unsigned char**, long),
          int (*I2D)(const T*, unsigned char**), void (*FREE)(T*)>
bool openssl_round_trip(benchmark::State& state, const Bytes& in) {
    const unsigned char* p = in.data();
    T* x = D2I(nullptr, &p, static_cast<long>(in.size()));
    if (!x) {
        state.SkipWithError("decode failed");
        return false;
    }
    unsigned char* out = nullptr;
    bool same = I2D(x, &out) == static_cast<int>(in.size());
    benchmark::DoNotOptimize(out);
    OPENSSL_free(out);
    FREE(x);
    if (!same)
        state.SkipWithError("encode differs");
    return same;
}

int i2d_cert(const BENCH_CERT* c, unsigned char** out) {
    return i2d_BENCH_CERT(const_cast<BENCH_CERT*>(c), out);
}

void bundle_counters(benchmark::State& state) {
    std::size_t bytes = 0;
    for (const Bytes& c : bundle()) bytes += c.size();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bundle().size()));
}

void BM_PyxBundle(benchmark::State& state) {
    for (auto _ : state)
        for (const Bytes& c : bundle())
            if (!pyx_round_trip<PYXASNx509Certificate>(state, c))
                return;
    bundle_counters(state);
}

void BM_OpenSSLBundle(benchmark::State& state) {
    for (auto _ : state)
        for (const Bytes& c : bundle())
            if (!openssl_round_trip<X509, d2i_X509, i2d_X509, X509_free>(state, c))
                return;
    bundle_counters(state);
}

void BM_OpenSSLTemplateBundle(benchmark::State& state) {
    for (auto _ : state)
        for (const Bytes& c : bundle())
            if (!openssl_round_trip<BENCH_CERT, d2i_BENCH_CERT, i2d_cert, BENCH_CERT_free>(state,
                                                                                           c))
                return;
    bundle_counters(state);
}

// Heap held by one decoded CRL of n entries, per entry.
double pyx_heap_per_entry(int n) {
    const Bytes& in = crl(n);
    std::size_t before = heap_in_use();
    auto* object = new PYXASNCertificateList;
    PYXASNCBuffer v(const_cast<unsigned char*>(in.data()), static_cast<std::uint32_t>(in.size()));
    object->read(v);
    std::size_t held = heap_in_use() - before;
    delete object;
    return static_cast<double>(held) / n;
}

double openssl_heap_per_entry(int n) {
    const Bytes& in = crl(n);
    std::size_t before = heap_in_use();
    const unsigned char* p = in.data();
    X509_CRL* c = d2i_X509_CRL(nullptr, &p, static_cast<long>(in.size()));
    std::size_t held = heap_in_use() - before;
    X509_CRL_free(c);
    return static_cast<double>(held) / n;
}

void crl_counters(benchmark::State& state, double heap) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["heap/entry"] = heap;
}

void BM_PyxCRL(benchmark::State& state) {
    const Bytes& in = crl(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!pyx_round_trip<PYXASNCertificateList>(state, in))
            return;
    crl_counters(state, pyx_heap_per_entry(static_cast<int>(state.range(0))));
}

void BM_OpenSSLCRL(benchmark::State& state) {
    const Bytes& in = crl(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!openssl_round_trip<X509_CRL, d2i_X509_CRL, i2d_X509_CRL, X509_CRL_free>(state, in))
            return;
    crl_counters(state, openssl_heap_per_entry(static_cast<int>(state.range(0))));
}

void register_all() {
    auto each = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
    each(benchmark::RegisterBenchmark("BM_PyxBundle", BM_PyxBundle));
    each(benchmark::RegisterBenchmark("BM_OpenSSLBundle", BM_OpenSSLBundle));
    each(benchmark::RegisterBenchmark("BM_OpenSSLTemplateBundle", BM_OpenSSLTemplateBundle));
    for (const char* name : {"BM_PyxCRL", "BM_OpenSSLCRL"}) {
        auto* b = benchmark::RegisterBenchmark(name, name[3] == 'P' ? BM_PyxCRL : BM_OpenSSLCRL);
        for (int n : kCrlSizes) b->Arg(n);
        each(b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Three repetitions unless the command line asks for another number.
    std::vector<char*> args(argv, argv + argc);
    bool repetitions = false;
    for (int i = 1; i < argc; ++i)
        repetitions = repetitions || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    char three[] = "--benchmark_repetitions=3";
    if (!repetitions)
        args.push_back(three);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    std::printf("bundle: %zu certificates from %s\n", bundle().size(), kBundle);
    for (int size : kCrlSizes)
        std::printf("CRL of %d entries: %zu bytes\n", size, crl(size).size());
    register_all();
    benchutil::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    reporter.print_pair("bundle, typed decode + encode vs d2i_X509", "BM_PyxBundle",
                        "BM_OpenSSLBundle", 1.0);
    reporter.print_pair("bundle, vs template decoder, keys as bytes", "BM_PyxBundle",
                        "BM_OpenSSLTemplateBundle", 1.0);
    for (int size : kCrlSizes) {
        std::string arg = "/" + std::to_string(size);
        reporter.print_pair("CRL of " + std::to_string(size) + " entries, decode + encode",
                            "BM_PyxCRL" + arg, "BM_OpenSSLCRL" + arg, 1.0);
    }
    for (int size : {100000, 1000000}) {
        std::string arg = "/" + std::to_string(size);
        double ours = reporter.counter("BM_PyxCRL" + arg, "heap/entry");
        double peer = reporter.counter("BM_OpenSSLCRL" + arg, "heap/entry");
        if (ours > 0 && peer > 0)
            benchutil::TimeReporter::print_pair_line(
                "heap per CRL entry, " + std::to_string(size) + " entries",
                std::to_string(static_cast<int>(ours)) + " B",
                std::to_string(static_cast<int>(peer)) + " B", peer / ours, 1.0);
    }
    // Time per entry at each size against the smallest: flat (within 5 %) is the goal.
    double first = reporter.time("BM_PyxCRL/1000");
    for (int size : kCrlSizes) {
        double t = reporter.time("BM_PyxCRL/" + std::to_string(size));
        if (first > 0 && t > 0 && size != 1000) {
            double perEntry = t / size, base = first / 1000;
            benchutil::TimeReporter::print_pair_line(
                "CRL time per entry, " + std::to_string(size) + " vs 1000 entries",
                benchutil::TimeReporter::format_time(perEntry),
                benchutil::TimeReporter::format_time(base), base / perEntry, 0.95);
        }
    }
    benchmark::Shutdown();
    return 0;
}
