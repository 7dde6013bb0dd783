// The path validator against OpenSSL, in one run: validateCertificateChain
// of a four-certificate sha1WithRSA-2048 chain beside X509_verify_cert over
// the same DER (the root in an X509_STORE, the rest untrusted), and the
// revocation lookup of a leaf in a 10 000-entry list beside
// X509_CRL_get0_by_serial, each list decoded once; and PKIX validation of a
// four-certificate chain whose first intermediate carries name constraints,
// policies and a policy mapping, beside X509_verify_cert with policy checks
// and explicit policy. Then the path search: validateCertificate of the
// four-certificate chain with its issuers and trust point in a key database,
// and of a leaf whose issuer's name 20 certificates carry, only the last
// valid, each beside X509_verify_cert given the same pool as untrusted
// certificates (the key-database row beside a store made from the same DER
// on every call). Last, a CA with 4 000 excluded dNSName bases over a leaf
// with 4 000 names, which both refuse. Ends with the ratios.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "asncrl.h"
#include "benchutil.h"
#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxdbmanager.h"
#include "pyxerrcodes.h"
#include "pyxnativevalidator.h"
#include "pyxpkixvalidator.h"
#include "pyxvalcert.h"
#include "pyxvalcrl.h"

namespace {

const char kConfig[] =
    "[ca]\ndefault_ca = d\n[d]\ndir = .\ndatabase = index.txt\nnew_certs_dir = .\n"
    "serial = serial\ncrlnumber = crlnumber\ndefault_md = sha1\npolicy = p\n"
    "unique_subject = no\n[p]\ncommonName = supplied\n[req]\ndistinguished_name = dn\n[dn]\n"
    "[ca_ext]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "[leaf_ext]\nbasicConstraints = CA:FALSE\n"
    "[nc_ext]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "nameConstraints = critical,permitted;DNS:example.com,permitted;email:example.com,"
    "excluded;DNS:bad.example.com\ncertificatePolicies = critical,1.2.3.1\n"
    "policyMappings = 1.2.3.1:1.2.3.2\n"
    "[pol_ext]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "certificatePolicies = critical,1.2.3.2\n"
    "[pleaf_ext]\nbasicConstraints = CA:FALSE\ncertificatePolicies = 1.2.3.2\n"
    "subjectAltName = DNS:host.example.com,email:a@example.com\n";

// The chain (root first) and the list, made once per run by openssl.
struct Fixtures {
    std::string dir;
    std::vector<std::string> chain;
    std::vector<std::string> pkixChain;
    // A CA with 4 000 excluded dNSName bases over a leaf with 4 000 of them.
    std::vector<std::string> boundChain;
    std::string crl;
    // 19 expired certificates of the second intermediate's name and key.
    std::vector<std::string> twins;

    Fixtures() {
        char pattern[] = "/tmp/pathcheck-bench-XXXXXX";
        const char* d = mkdtemp(pattern);
        dir = d ? d : "/tmp";
        write("ca.cnf", kConfig + bigNameSections());
        write("serial", "100000\n");
        write("crlnumber", "01\n");
        // The leaf's entry comes after 9 999 others in the list (openssl
        // sorts the entries by serial number).
        std::string index;
        for (int i = 0; i < 9999; ++i) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "R\t400101000000Z\t210101000000Z\t%X\tunknown\t/CN=x\n", 0x1000 + i);
            index += line;
        }
        write("index.txt", index);
        makeChain({"root", "ca1", "ca2", "leaf"}, {"ca_ext", "ca_ext", "ca_ext", "leaf_ext"},
                  chain);
        makeChain({"proot", "pca1", "pca2", "pleaf"}, {"ca_ext", "nc_ext", "pol_ext", "pleaf_ext"},
                  pkixChain);
        makeChain({"broot", "bca", "bleaf"}, {"ca_ext", "bignc_ext", "bigsan_ext"}, boundChain);
        shell("openssl ca -config ca.cnf -cert ca2.pem -keyfile ca2.key -revoke leaf.pem");
        shell(
            "openssl ca -gencrl -config ca.cnf -cert ca2.pem -keyfile ca2.key -crlhours 87600 "
            "-out list.pem");
        shell("openssl crl -in list.pem -outform DER -out list.der");
        crl = read("list.der");
        for (int i = 0; i < 19; ++i) {
            std::string n = "twin" + std::to_string(i);
            shell(
                "openssl ca -batch -notext -config ca.cnf -startdate 20200101000000Z "
                "-enddate 20250101000000Z -extfile ca.cnf -extensions ca_ext -in ca2.csr "
                "-cert ca1.pem -keyfile ca1.key -out " +
                n + ".pem");
            shell("openssl x509 -in " + n + ".pem -outform DER -out " + n + ".der");
            twins.push_back(read(n + ".der"));
        }
        // A revocation counts from the second after its date on.
        sleep(1);
    }
    ~Fixtures() { shell("rm -rf '" + dir + "'"); }

    static std::string bigNameSections() {
        std::string nc =
            "[bignc_ext]\nbasicConstraints = critical,CA:TRUE\n"
            "keyUsage = critical,keyCertSign,cRLSign\nnameConstraints = critical";
        std::string san = "[bigsan_ext]\nbasicConstraints = CA:FALSE\nsubjectAltName = ";
        for (int i = 0; i < 4000; ++i) {
            nc += ",excluded;DNS:n" + std::to_string(i) + ".excluded.example";
            san += (i ? ",DNS:h" : "DNS:h") + std::to_string(i) + ".host.example";
        }
        return nc + "\n" + san + "\n";
    }

    void makeChain(const std::vector<std::string>& names, const std::vector<std::string>& exts,
                   std::vector<std::string>& out) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& n = names[i];
            shell("openssl genrsa -out " + n + ".key 2048");
            shell("openssl req -new -config ca.cnf -key " + n + ".key -subj /CN=" + n + " -out " +
                  n + ".csr");
            std::string ca =
                i == 0 ? " -selfsign -keyfile " + n + ".key"
                       : " -cert " + names[i - 1] + ".pem -keyfile " + names[i - 1] + ".key";
            shell(
                "openssl ca -batch -notext -config ca.cnf -startdate 20200101000000Z "
                "-enddate 20400101000000Z -extfile ca.cnf -extensions " +
                exts[i] + " -in " + n + ".csr -out " + n + ".pem" + ca);
            shell("openssl x509 -in " + n + ".pem -outform DER -out " + n + ".der");
            out.push_back(read(n + ".der"));
        }
    }

    void shell(const std::string& command) const {
        std::string line = "cd '" + dir + "' && " + command + " >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

template <class T>
T* decode(const std::string& der) {
    T* o = new T();
    PYXBuffer b(static_cast<unsigned>(der.size()),
                reinterpret_cast<const unsigned char*>(der.data()));
    PYXASNUtility::setDEREncoding(b.get(), *o);
    return o;
}

// Certificates in memory, answered by subject name through the toolkit's
// in-memory source: the root as the only trust point, as the X509_STORE
// holds it for OpenSSL, or a pool of issuers. Like the store, it holds them
// decoded and lends them to the validator.
class RootSource : public PYXInMemoryDataSource {
public:
    explicit RootSource(const std::string& der) : RootSource(std::vector<std::string>{der}) {}
    explicit RootSource(const std::vector<std::string>& ders)
        : PYXInMemoryDataSource(decodeAll(ders), nullptr) {}
    RootSource(PYXASNCertificateContainer* certificates, PYXASNCRLContainer* crls)
        : PYXInMemoryDataSource(certificates, crls) {}
    PYXDataSource* duplicate() const override { return duplicateAs<RootSource>(); }

private:
    static PYXASNCertificateContainer* decodeAll(const std::vector<std::string>& ders) {
        PYXASNCertificateContainer* held = new PYXASNCertificateContainer(1);
        for (const std::string& der : ders) held->push_back(decode<PYXASNx509Certificate>(der));
        return held;
    }
};

X509* d2i(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

template <bool Pkix>
void pyxValidate(benchmark::State& state, const std::vector<std::string>& ders, int expected = 0) {
    PYXASNCertificateContainer chain;
    for (const std::string& der : ders) chain.push_back(decode<PYXASNx509Certificate>(der));
    RootSource root(ders[0]);
    PYXDataSourceSet trust;
    trust.insert(&root);
    PYXVALMethod::PKIX method(&trust, nullptr, nullptr, nullptr);
    std::unique_ptr<PYXNativeValidator> validator(Pkix ? new PYXPKIXValidator(method)
                                                       : new PYXNativeValidator(method));
    if (validator->validateCertificateChain(chain) != expected)
        state.SkipWithError("chain does not answer as expected");
    for (auto _ : state) benchmark::DoNotOptimize(validator->validateCertificateChain(chain));
}

// pool: the untrusted certificates; by default the chain's intermediates.
void opensslVerify(benchmark::State& state, const std::vector<std::string>& ders, bool policies,
                   const std::vector<std::string>* pool = nullptr, bool accepts = true) {
    X509_STORE* store = X509_STORE_new();
    X509* root = d2i(ders[0]);
    X509_STORE_add_cert(store, root);
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    if (pool) {
        for (const std::string& der : *pool) sk_X509_push(untrusted, d2i(der));
    } else {
        for (std::size_t i = 1; i + 1 < ders.size(); ++i) sk_X509_push(untrusted, d2i(ders[i]));
    }
    X509* leaf = d2i(ders.back());
    for (auto _ : state) {
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, leaf, untrusted);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_auth_level(param, 0);
        if (policies) {
            X509_VERIFY_PARAM_set_flags(param,
                                        X509_V_FLAG_POLICY_CHECK | X509_V_FLAG_EXPLICIT_POLICY);
            X509_VERIFY_PARAM_add0_policy(param, OBJ_dup(OBJ_nid2obj(NID_any_policy)));
        }
        if ((X509_verify_cert(ctx) == 1) != accepts)
            state.SkipWithError("openssl does not answer as expected");
        X509_STORE_CTX_free(ctx);
    }
    X509_free(leaf);
    sk_X509_pop_free(untrusted, X509_free);
    X509_free(root);
    X509_STORE_free(store);
}

// The X509_STORE and the untrusted certificates made from the DER on every
// call, as the key-database row reads its records on every call.
void BM_OpenSSLVerifyStorePerCall(benchmark::State& state) {
    const std::vector<std::string>& ders = fixtures().chain;
    X509* leaf = d2i(ders.back());
    for (auto _ : state) {
        X509_STORE* store = X509_STORE_new();
        X509* root = d2i(ders[0]);
        X509_STORE_add_cert(store, root);
        STACK_OF(X509)* untrusted = sk_X509_new_null();
        for (std::size_t i = 1; i + 1 < ders.size(); ++i) sk_X509_push(untrusted, d2i(ders[i]));
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, leaf, untrusted);
        X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(ctx), 0);
        if (X509_verify_cert(ctx) != 1)
            state.SkipWithError("openssl refuses the chain");
        X509_STORE_CTX_free(ctx);
        sk_X509_pop_free(untrusted, X509_free);
        X509_free(root);
        X509_STORE_free(store);
    }
    X509_free(leaf);
}
BENCHMARK(BM_OpenSSLVerifyStorePerCall);

// 4 000 names under 4 000 excluded bases: refused by the bound at once.
void BM_PyxNameConstraintBound(benchmark::State& state) {
    pyxValidate<true>(state, fixtures().boundChain, PYXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO);
}
BENCHMARK(BM_PyxNameConstraintBound);

void BM_OpenSSLNameConstraintBound(benchmark::State& state) {
    opensslVerify(state, fixtures().boundChain, false, nullptr, false);
}
BENCHMARK(BM_OpenSSLNameConstraintBound);

void BM_PyxValidateChain(benchmark::State& state) {
    pyxValidate<false>(state, fixtures().chain);
}
BENCHMARK(BM_PyxValidateChain);

void BM_OpenSSLVerifyCert(benchmark::State& state) {
    opensslVerify(state, fixtures().chain, false);
}
BENCHMARK(BM_OpenSSLVerifyCert);

void BM_PyxPKIXValidateChain(benchmark::State& state) {
    pyxValidate<true>(state, fixtures().pkixChain);
}
BENCHMARK(BM_PyxPKIXValidateChain);

void BM_OpenSSLVerifyPolicies(benchmark::State& state) {
    opensslVerify(state, fixtures().pkixChain, true);
}
BENCHMARK(BM_OpenSSLVerifyPolicies);

void BM_PyxRevocationLookup(benchmark::State& state) {
    const Fixtures& f = fixtures();
    PYXValCert subject(decode<PYXASNx509Certificate>(f.chain.back()), true);
    PYXValCRL list(decode<PYXASNCertificateList>(f.crl));
    if (list.lookupRevokedCertificate(subject) != 0)
        state.SkipWithError("leaf not found");
    for (auto _ : state) benchmark::DoNotOptimize(list.lookupRevokedCertificate(subject));
}
BENCHMARK(BM_PyxRevocationLookup);

void BM_OpenSSLCRLBySerial(benchmark::State& state) {
    const Fixtures& f = fixtures();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(f.crl.data());
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(f.crl.size()));
    X509* leaf = d2i(f.chain.back());
    const ASN1_INTEGER* serial = X509_get0_serialNumber(leaf);
    for (auto _ : state) {
        X509_REVOKED* entry = nullptr;
        if (X509_CRL_get0_by_serial(crl, &entry, serial) != 1)
            state.SkipWithError("leaf not found");
        benchmark::DoNotOptimize(entry);
    }
    X509_free(leaf);
    X509_CRL_free(crl);
}
BENCHMARK(BM_OpenSSLCRLBySerial);

// The chain's root and intermediates as trusted records of a key database,
// as the SSL engine's environments hold them.
void BM_PyxValidateCertificateKeyDB(benchmark::State& state) {
    const Fixtures& f = fixtures();
    std::string base = f.dir + "/keys";
    std::string password = "bench";
    PYXASNCBuffer pw(reinterpret_cast<unsigned char*>(&password[0]),
                     static_cast<std::uint32_t>(password.size()));
    PYXDBConnectInfo::FILE info(base.c_str(), pw, PYXDBConnectInfo::CONNECT_CREATE,
                                PYXDBConnectInfo::ACCESS_READWRITE, nullptr, ".kdb", ".rdb",
                                ".crl");
    std::unique_ptr<PYXDBManager> db(PYXDBManager::connectDB(info));
    for (std::size_t i = 0; i + 1 < f.chain.size(); ++i) {
        PYXASNKeyRecord record;
        record.entry.select(1);
        PYXBuffer der(static_cast<unsigned>(f.chain[i].size()),
                      reinterpret_cast<const unsigned char*>(f.chain[i].data()));
        PYXASNUtility::setDEREncoding(der.get(), record.entry.certificate.inner);
        record.label.select(0);
        record.label.printableString.set_value_C(("ca " + std::to_string(i)).c_str());
        record.flags.set_value(PYXASNKeyRecordFlags::TRUSTED);
        db->insertKey(record);
    }
    {
        PYXDBTrustPoints trust(*db, nullptr);
        PYXDBDataSource store(*db);
        PYXDataSourceSet t, c;
        t.insert(&trust);
        c.insert(&store);
        PYXVALMethod::X509 method(&t, &c, nullptr, nullptr);
        PYXNativeValidator validator(method);
        std::unique_ptr<PYXASNx509Certificate> leaf(decode<PYXASNx509Certificate>(f.chain.back()));
        if (validator.validateCertificate(*leaf, nullptr) != 0)
            state.SkipWithError("leaf does not validate");
        for (auto _ : state)
            benchmark::DoNotOptimize(validator.validateCertificate(*leaf, nullptr));
    }
    db.reset();
    f.shell("rm -f keys.kdb keys.rdb keys.crl");
}
BENCHMARK(BM_PyxValidateCertificateKeyDB);

// The intermediates in memory, the 19 expired twins before the valid one.
void BM_PyxValidateCertificateWidePool(benchmark::State& state) {
    const Fixtures& f = fixtures();
    std::vector<std::string> pool{f.chain[1]};
    pool.insert(pool.end(), f.twins.begin(), f.twins.end());
    pool.push_back(f.chain[2]);
    RootSource root(f.chain[0]);
    RootSource issuers(pool);
    PYXDataSourceSet t, c;
    t.insert(&root);
    c.insert(&issuers);
    PYXVALMethod::X509 method(&t, &c, nullptr, nullptr);
    PYXNativeValidator validator(method);
    std::unique_ptr<PYXASNx509Certificate> leaf(decode<PYXASNx509Certificate>(f.chain.back()));
    if (validator.validateCertificate(*leaf, nullptr) != 0)
        state.SkipWithError("leaf does not validate");
    for (auto _ : state) benchmark::DoNotOptimize(validator.validateCertificate(*leaf, nullptr));
}
BENCHMARK(BM_PyxValidateCertificateWidePool);

void BM_OpenSSLVerifyWidePool(benchmark::State& state) {
    const Fixtures& f = fixtures();
    std::vector<std::string> pool{f.chain[1]};
    pool.insert(pool.end(), f.twins.begin(), f.twins.end());
    pool.push_back(f.chain[2]);
    opensslVerify(state, f.chain, false, &pool);
}
BENCHMARK(BM_OpenSSLVerifyWidePool);

}  // namespace

int main(int argc, char** argv) {
    fixtures();
    benchutil::TimeReporter reporter;
    int r = benchutil::run_benchmarks(argc, argv, reporter);
    reporter.print_ratio("BM_PyxValidateChain", "BM_OpenSSLVerifyCert", 6);
    reporter.print_ratio("BM_PyxRevocationLookup", "BM_OpenSSLCRLBySerial", 6);
    reporter.print_ratio("BM_PyxPKIXValidateChain", "BM_OpenSSLVerifyPolicies", 6);
    reporter.print_ratio("BM_PyxValidateCertificateKeyDB", "BM_OpenSSLVerifyStorePerCall", 6);
    reporter.print_ratio("BM_PyxValidateCertificateWidePool", "BM_OpenSSLVerifyWidePool", 6);
    reporter.print_ratio("BM_PyxNameConstraintBound", "BM_OpenSSLNameConstraintBound", 6);
    return r;
}
