// X.500 names beside OpenSSL's X509_NAME on the same names: DER decoding,
// text parsing, printing (RFC 2253 and the one-line form) and comparison.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "asnx500name.h"
#include "benchutil.h"
#include "pyxasnutility.h"

namespace {

struct Sample {
    const char* rfc2253;  // as our parser takes it, RDNs last first
    std::vector<std::pair<const char*, const char*>> rdns;  // encoding order
};

const Sample kSamples[] = {
    {"CN=Name,O=Org,C=US", {{"C", "US"}, {"O", "Org"}, {"CN", "Name"}}},
    {"CN=host.example.com,OU=Web Services,O=Example Corporation,L=Springfield,ST=Some State,"
     "C=US,DC=example,DC=com",
     {{"DC", "com"},
      {"DC", "example"},
      {"C", "US"},
      {"ST", "Some State"},
      {"L", "Springfield"},
      {"O", "Example Corporation"},
      {"OU", "Web Services"},
      {"CN", "host.example.com"}}},
};

// The DER of a sample as OpenSSL writes it: UTF8Strings, or PrintableStrings
// where the text allows (type V_ASN1_PRINTABLESTRING); the last value may be
// given another text.
std::string sample_der(const Sample& s, int type = MBSTRING_ASC, const char* last = nullptr) {
    X509_NAME* n = X509_NAME_new();
    for (std::size_t i = 0; i < s.rdns.size(); ++i) {
        const char* text = last && i + 1 == s.rdns.size() ? last : s.rdns[i].second;
        X509_NAME_add_entry_by_txt(n, s.rdns[i].first, type,
                                   reinterpret_cast<const unsigned char*>(text), -1, -1, 0);
    }
    unsigned char* der = nullptr;
    int len = i2d_X509_NAME(n, &der);
    std::string out(reinterpret_cast<char*>(der), len);
    OPENSSL_free(der);
    X509_NAME_free(n);
    return out;
}

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

// On the heap, as OpenSSL's names are and as names inside certificates are:
// a name on the benchmark's stack times the stack's placement as well.
std::unique_ptr<PYXASNx500Name> read_name(const std::string& der) {
    auto name = std::make_unique<PYXASNx500Name>();
    PYXASNCBuffer in = view(der);
    name->read(in);
    return name;
}

X509_NAME* openssl_name(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
}

void DecodePyx(benchmark::State& state) {
    std::string der = sample_der(kSamples[state.range(0)]);
    for (auto _ : state) {
        PYXASNx500Name name;
        PYXASNCBuffer in = view(der);
        benchmark::DoNotOptimize(name.read(in));
    }
}
BENCHMARK(DecodePyx)->Arg(0)->Arg(1);

void DecodeOpenSSL(benchmark::State& state) {
    std::string der = sample_der(kSamples[state.range(0)]);
    for (auto _ : state) {
        X509_NAME* n = openssl_name(der);
        benchmark::DoNotOptimize(n);
        X509_NAME_free(n);
    }
}
BENCHMARK(DecodeOpenSSL)->Arg(0)->Arg(1);

void ParseTextPyx(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    PYXBuffer text(PYXString(s.rfc2253));
    for (auto _ : state) {
        PYXASNx500Name name;
        PYXASNUtility::setRFC2253IA5Name(name, text, false);
        benchmark::DoNotOptimize(name.get_child_count());
    }
}
BENCHMARK(ParseTextPyx)->Arg(0)->Arg(1);

// OpenSSL has no parser for the whole text: the caller cuts it and adds
// each entry, which is what this measures.
void ParseTextOpenSSL(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    for (auto _ : state) {
        X509_NAME* n = X509_NAME_new();
        for (const auto& rdn : s.rdns)
            X509_NAME_add_entry_by_txt(n, rdn.first, MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(rdn.second), -1, -1,
                                       0);
        benchmark::DoNotOptimize(n);
        X509_NAME_free(n);
    }
}
BENCHMARK(ParseTextOpenSSL)->Arg(0)->Arg(1);

void PrintRFC2253Pyx(benchmark::State& state) {
    std::string der = sample_der(kSamples[state.range(0)]);
    PYXASNx500Name name;
    PYXASNCBuffer in = view(der);
    name.read(in);
    for (auto _ : state) benchmark::DoNotOptimize(PYXASNUtility::getRFC2253String(name, false));
}
BENCHMARK(PrintRFC2253Pyx)->Arg(0)->Arg(1);

void PrintRFC2253OpenSSL(benchmark::State& state) {
    X509_NAME* n = openssl_name(sample_der(kSamples[state.range(0)]));
    BIO* bio = BIO_new(BIO_s_mem());
    for (auto _ : state) {
        X509_NAME_print_ex(bio, n, 0, XN_FLAG_RFC2253);
        char* p;
        benchmark::DoNotOptimize(BIO_get_mem_data(bio, &p));
        BIO_reset(bio);
    }
    BIO_free(bio);
    X509_NAME_free(n);
}
BENCHMARK(PrintRFC2253OpenSSL)->Arg(0)->Arg(1);

void PrintOnelinePyx(benchmark::State& state) {
    std::string der = sample_der(kSamples[state.range(0)]);
    PYXASNx500Name name;
    PYXASNCBuffer in = view(der);
    name.read(in);
    for (auto _ : state) {
        PYXASNBuffer out;
        benchmark::DoNotOptimize(name.get_value_IA5(out));
    }
}
BENCHMARK(PrintOnelinePyx)->Arg(0)->Arg(1);

void PrintOnelineOpenSSL(benchmark::State& state) {
    X509_NAME* n = openssl_name(sample_der(kSamples[state.range(0)]));
    char text[512];
    for (auto _ : state) benchmark::DoNotOptimize(X509_NAME_oneline(n, text, sizeof text));
    X509_NAME_free(n);
}
BENCHMARK(PrintOnelineOpenSSL)->Arg(0)->Arg(1);

// Equal names: the whole of both is walked.
void ComparePyx(benchmark::State& state) {
    std::string der = sample_der(kSamples[state.range(0)]);
    auto a = read_name(der), b = read_name(der);
    for (auto _ : state) benchmark::DoNotOptimize(PYXASNx500Name::compare(*a, *b));
}
BENCHMARK(ComparePyx)->Arg(0)->Arg(1);

void CompareOpenSSL(benchmark::State& state) {
    std::string der = sample_der(kSamples[state.range(0)]);
    X509_NAME* a = openssl_name(der);
    X509_NAME* b = openssl_name(der);
    for (auto _ : state) benchmark::DoNotOptimize(X509_NAME_cmp(a, b));
    X509_NAME_free(a);
    X509_NAME_free(b);
}
BENCHMARK(CompareOpenSSL)->Arg(0)->Arg(1);

// Names that differ in their last value, which the rules must order: the
// whole of both is walked value by value.
void CompareUnequalPyx(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    auto a = read_name(sample_der(s)), b = read_name(sample_der(s, MBSTRING_ASC, "Other"));
    for (auto _ : state) benchmark::DoNotOptimize(PYXASNx500Name::compare(*a, *b));
}
BENCHMARK(CompareUnequalPyx)->Arg(0)->Arg(1);

void CompareUnequalOpenSSL(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    X509_NAME* a = openssl_name(sample_der(s));
    X509_NAME* b = openssl_name(sample_der(s, MBSTRING_ASC, "Other"));
    for (auto _ : state) benchmark::DoNotOptimize(X509_NAME_cmp(a, b));
    X509_NAME_free(a);
    X509_NAME_free(b);
}
BENCHMARK(CompareUnequalOpenSSL)->Arg(0)->Arg(1);

// The same text in PrintableStrings and in UTF8Strings, in differing case:
// equal for OpenSSL, whose canonical form folds case; unequal for the rules
// (that pair is exact), read character by character in step.
void CompareMixedPyx(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    auto a = read_name(sample_der(s, V_ASN1_PRINTABLESTRING)), b = read_name(sample_der(s));
    for (auto _ : state) benchmark::DoNotOptimize(PYXASNx500Name::compare(*a, *b));
}
BENCHMARK(CompareMixedPyx)->Arg(0)->Arg(1);

void CompareMixedOpenSSL(benchmark::State& state) {
    const Sample& s = kSamples[state.range(0)];
    X509_NAME* a = openssl_name(sample_der(s, V_ASN1_PRINTABLESTRING));
    X509_NAME* b = openssl_name(sample_der(s));
    for (auto _ : state) benchmark::DoNotOptimize(X509_NAME_cmp(a, b));
    X509_NAME_free(a);
    X509_NAME_free(b);
}
BENCHMARK(CompareMixedOpenSSL)->Arg(0)->Arg(1);

// The first comparison of two names just decoded, decoding included: what
// a name compared once costs, its encoding made on the way. Beside it, the
// decoding alone.
void DecodeTwiceAndComparePyx(benchmark::State& state) {
    std::string der = sample_der(kSamples[state.range(0)]);
    for (auto _ : state) {
        PYXASNx500Name a, b;
        PYXASNCBuffer ina = view(der), inb = view(der);
        a.read(ina);
        b.read(inb);
        benchmark::DoNotOptimize(PYXASNx500Name::compare(a, b));
    }
}
BENCHMARK(DecodeTwiceAndComparePyx)->Arg(0)->Arg(1);

void DecodeTwiceAndCompareOpenSSL(benchmark::State& state) {
    std::string der = sample_der(kSamples[state.range(0)]);
    for (auto _ : state) {
        X509_NAME* a = openssl_name(der);
        X509_NAME* b = openssl_name(der);
        benchmark::DoNotOptimize(X509_NAME_cmp(a, b));
        X509_NAME_free(a);
        X509_NAME_free(b);
    }
}
BENCHMARK(DecodeTwiceAndCompareOpenSSL)->Arg(0)->Arg(1);

// Prints, after the usual table, each toolkit benchmark's time as a multiple
// of OpenSSL's, then one line per pair with its goal.
class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter()
        : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& t : times()) {
            const std::string& ours = t.first;
            std::size_t at = ours.find("Pyx/");
            if (at == std::string::npos)
                continue;
            print_ratio(ours, ours.substr(0, at) + "OpenSSL" + ours.substr(at + 3), 7);
        }
        struct Pair {
            const char* what;
            const char* bench;
        };
        const Pair pairs[] = {
            {"names equal, repeated compare", "Compare"},
            {"names unequal, repeated compare", "CompareUnequal"},
            {"names equal, first compare (decoding too)", "DecodeTwiceAndCompare"},
            {"name one-line print", "PrintOneline"},
        };
        for (const Pair& p : pairs)
            for (const char* arg : {"0", "1"}) {
                std::string what = std::string(p.what) + (arg[0] == '0' ? ", 3 RDNs" : ", 8 RDNs");
                print_pair(what, std::string(p.bench) + "Pyx/" + arg,
                           std::string(p.bench) + "OpenSSL/" + arg, 1.0);
            }
    }
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return benchutil::run_benchmarks(argc, argv, reporter);
}
