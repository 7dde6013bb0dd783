// Key databases through the key-management API beside OpenSSL: opening and
// closing a database of 1 000 certificates beside X509_STORE_load_file of
// the same certificates in one PEM file; validating a leaf and its
// intermediate under a trusted root through PYXKM_ValidateCertChain beside
// X509_verify_cert with that root in an X509_STORE, and beside one
// validation manager made once and asked the same. The certificates are
// made with OpenSSL (SHA-1 with RSA, one 1024-bit key for the 1 000).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnx509certificate.h"
#include "benchutil.h"
#include "kmdb.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxkeyadmin.h"
#include "pyxvalmanager.h"
#include "x509gen.h"

namespace {

const char kPassword[] = "bench";

using x509gen::der;
using x509gen::newCertificate;
using x509gen::newKey;

void insert(PYXKM_DB_HANDLE h, const std::string& bytes, const std::string& label, bool trusted) {
    PYXASNx509Certificate certificate;
    PYXASNUtility::setDEREncoding(
        PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                      static_cast<std::uint32_t>(bytes.size())),
        certificate);
    PYXASNLabelString text;
    KMCMS_SetLabel(label.c_str(), text);
    PYXASNKeyRecord record;
    KMCMS_MakeCertKeyRecord(certificate, text, record, trusted ? 1 : 0, 0);
    kmglobal::registryManager(h)->insertKey(record);
}

std::string entry(const std::string& d) {
    std::string out;
    out += static_cast<char>(d.size() >> 16);
    out += static_cast<char>(d.size() >> 8);
    out += static_cast<char>(d.size());
    return out + d;
}

struct Data {
    std::string dir, big, pem, chainDb;
    X509* root = nullptr;
    X509* intermediate = nullptr;
    X509* leaf = nullptr;
    std::string chain;  // leaf and intermediate entries

    Data() {
        char pattern[] = "/tmp/kmdb-bench-XXXXXX";
        dir = mkdtemp(pattern);
        big = dir + "/big.kdb";
        pem = dir + "/big.pem";
        chainDb = dir + "/chain.kdb";
        if (PYXKM_Init() != 0)
            std::abort();
        EVP_PKEY* key = newKey();
        PYXKM_DB_HANDLE h = nullptr;
        if (PYXKM_CreateNewKeyDb(big.c_str(), kPassword, 0, &h) != 0)
            std::abort();
        FILE* out = std::fopen(pem.c_str(), "w");
        for (int i = 0; i < 1000; ++i) {
            X509* x = newCertificate("bench " + std::to_string(i), nullptr, key, key, i + 1, true);
            PEM_write_X509(out, x);
            insert(h, der(x), "c" + std::to_string(i), true);
            X509_free(x);
        }
        std::fclose(out);
        PYXKM_CloseKeyDb(h);

        EVP_PKEY* rootKey = newKey();
        EVP_PKEY* intKey = newKey();
        root = newCertificate("Root", nullptr, rootKey, rootKey, 1, true);
        intermediate = newCertificate("Int", root, intKey, rootKey, 2, true);
        leaf = newCertificate("Leaf", intermediate, key, intKey, 3, false);
        if (PYXKM_CreateNewKeyDb(chainDb.c_str(), kPassword, 0, &h) != 0)
            std::abort();
        insert(h, der(root), "root", true);
        PYXKM_CloseKeyDb(h);
        chain = entry(der(leaf)) + entry(der(intermediate));
        EVP_PKEY_free(key);
        EVP_PKEY_free(rootKey);
        EVP_PKEY_free(intKey);
    }
};

Data& data() {
    static Data d;
    return d;
}

void OpenCloseKeyDb(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        PYXKM_DB_HANDLE h = nullptr;
        if (PYXKM_OpenKeyDb(d.big.c_str(), kPassword, &h) != 0) {
            state.SkipWithError("not opened");
            return;
        }
        PYXKM_CloseKeyDb(h);
    }
}
BENCHMARK(OpenCloseKeyDb)->Unit(benchmark::kMillisecond);

void LoadPemStore(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        X509_STORE* store = X509_STORE_new();
        if (X509_STORE_load_file(store, d.pem.c_str()) != 1)
            state.SkipWithError("not loaded");
        X509_STORE_free(store);
    }
}
BENCHMARK(LoadPemStore)->Unit(benchmark::kMillisecond);

void ValidateChainPyx(benchmark::State& state) {
    Data& d = data();
    PYXKM_DB_HANDLE h = nullptr;
    PYXKM_OpenKeyDb(d.chainDb.c_str(), kPassword, &h);
    for (auto _ : state) {
        PYXKM_BOOL valid = 0;
        int rc = PYXKM_ValidateCertChain(h, reinterpret_cast<unsigned char*>(&d.chain[0]),
                                         static_cast<unsigned>(d.chain.size()), &valid);
        if (rc != 0 || !valid) {
            state.SkipWithError("not valid");
            break;
        }
    }
    PYXKM_CloseKeyDb(h);
}
BENCHMARK(ValidateChainPyx)->Unit(benchmark::kMicrosecond);

// The same question to one manager made once: what building the manager,
// its validators and its sources per call costs.
void ValidateChainOneManager(benchmark::State& state) {
    Data& d = data();
    PYXKM_DB_HANDLE h = nullptr;
    PYXKM_OpenKeyDb(d.chainDb.c_str(), kPassword, &h);
    std::unique_ptr<PYXVALManager> manager(KMCMS_MakePYXVALManager(kmglobal::registryManager(h)));
    std::string leafDer = der(d.leaf);
    std::string intDer = der(d.intermediate);
    for (auto _ : state) {
        PYXASNx509Certificate leaf;
        PYXASNUtility::setDEREncoding(
            PYXASNCBuffer(reinterpret_cast<unsigned char*>(&leafDer[0]), leafDer.size()), leaf);
        PYXASNCertificateContainer others(1);
        PYXASNx509Certificate* intermediate = new PYXASNx509Certificate;
        PYXASNUtility::setDEREncoding(
            PYXASNCBuffer(reinterpret_cast<unsigned char*>(&intDer[0]), intDer.size()),
            *intermediate);
        others.push_back(intermediate);
        if (manager->validateCertificate(leaf, &others) != 0) {
            state.SkipWithError("not valid");
            break;
        }
    }
    manager.reset();
    PYXKM_CloseKeyDb(h);
}
BENCHMARK(ValidateChainOneManager)->Unit(benchmark::kMicrosecond);

void ValidateChainOpenSSL(benchmark::State& state) {
    Data& d = data();
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, d.root);
    std::string leafDer = der(d.leaf);
    std::string intDer = der(d.intermediate);
    for (auto _ : state) {
        // Decoded per call, as the chain buffer is.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(leafDer.data());
        X509* leaf = d2i_X509(nullptr, &p, static_cast<long>(leafDer.size()));
        p = reinterpret_cast<const unsigned char*>(intDer.data());
        X509* intermediate = d2i_X509(nullptr, &p, static_cast<long>(intDer.size()));
        STACK_OF(X509)* untrusted = sk_X509_new_null();
        sk_X509_push(untrusted, intermediate);
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, leaf, untrusted);
        X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(ctx), 0);
        if (X509_verify_cert(ctx) != 1)
            state.SkipWithError("not valid");
        X509_STORE_CTX_free(ctx);
        sk_X509_pop_free(untrusted, X509_free);
        X509_free(leaf);
    }
    X509_STORE_free(store);
}
BENCHMARK(ValidateChainOpenSSL)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter()
        : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        print_pair("open and close of 1 000 certificates", "OpenCloseKeyDb", "LoadPemStore", 1.0);
        // Dominated by the RSA verifications of both signatures on each side.
        print_pair("leaf and intermediate under a trusted root", "ValidateChainPyx",
                   "ValidateChainOpenSSL", -1);
        print_pair("the same, manager per call / made once", "ValidateChainPyx",
                   "ValidateChainOneManager", 0.8);
    }
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return benchutil::run_benchmarks(argc, argv, reporter);
}
