// Store items over the system's root certificates: per root a key-and-
// certificate item is built, copied, and its certificate and label taken,
// beside OpenSSL decoding, duplicating and naming the same bytes.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <vector>

#include "benchutil.h"
#include "pyxstoreitems.h"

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

void BM_PyxKeyCertItems(benchmark::State& state) {
    const std::vector<Bytes>& certs = bundle();
    if (certs.empty()) {
        state.SkipWithError("no certificate bundle");
        return;
    }
    std::vector<PYXBuffer> ders;
    for (const Bytes& c : certs) ders.emplace_back(static_cast<unsigned>(c.size()), c.data());
    PYXASNUTF8String label;
    label.set_value_UTF8("root certificate");
    PYXKRYKey key;
    for (auto _ : state) {
        for (const PYXBuffer& der : ders) {
            PYXKeyCertItem item(key, der, label);
            PYXKeyCertItem copy(item);
            PYXASNx509Certificate cert;
            copy.getCertificate(cert);
            PYXBuffer l = copy.getLabel();
            benchmark::DoNotOptimize(l.getLength());
        }
    }
    state.SetItemsProcessed(state.iterations() * certs.size());
}
BENCHMARK(BM_PyxKeyCertItems)->Unit(benchmark::kMillisecond);

void BM_OpenSSLDecodeDupName(benchmark::State& state) {
    const std::vector<Bytes>& certs = bundle();
    if (certs.empty()) {
        state.SkipWithError("no certificate bundle");
        return;
    }
    for (auto _ : state) {
        for (const Bytes& c : certs) {
            const unsigned char* p = c.data();
            X509* x = d2i_X509(nullptr, &p, static_cast<long>(c.size()));
            if (!x) {
                state.SkipWithError("d2i_X509 failed");
                return;
            }
            X509* dup = X509_dup(x);
            benchmark::DoNotOptimize(X509_get_subject_name(dup));
            X509_free(dup);
            X509_free(x);
        }
    }
    state.SetItemsProcessed(state.iterations() * certs.size());
}
BENCHMARK(BM_OpenSSLDecodeDupName)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::printf("bundle: %zu certificates from %s\n", bundle().size(), kBundle);
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    reporter.print_ratio("BM_PyxKeyCertItems", "BM_OpenSSLDecodeDupName", 6);
    return rc;
}
