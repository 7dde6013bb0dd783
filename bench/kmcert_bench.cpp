// Certificates through the key-management API beside their peers, in one
// run: a self-signed 2048-bit key beside EVP_PKEY_keygen and an MD5-signed
// version 1 X509; a certificate issued for a 2048-bit request under a
// 2048-bit issuer beside decoding the request, building the X509 and
// X509_sign; and a new database of 1 000 self-signed certificates stored
// with PYXKM_StoreCACert, then listed and looked up by label, beside NSS in
// the same process (a new sql: database, PK11_ImportCert and
// CERT_ChangeCertTrust, then PK11_ListCerts and PK11_FindCertFromNickname).
// No side loads built-in roots.
#include <benchmark/benchmark.h>
#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <pk11pub.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchutil.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "pyxkeyadmin.h"
#include "x509gen.h"

namespace {

const char kPassword[] = "bench";
constexpr int kStored = 1000;

int noSeed(PYXDBManager&) {
    return 0;
}

std::string tempDir() {
    char pattern[] = "/tmp/kmcert-bench-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    return pattern;
}

void removeDir(const std::string& dir) {
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0)
        std::abort();
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string nickname(int i) {
    return "c" + std::to_string(i);
}

// NSS over a database folder, for one scope.
class NssDatabase {
public:
    explicit NssDatabase(const std::string& dir, bool readOnly) {
        std::string config = "sql:" + dir;
        PRUint32 flags = NSS_INIT_NOROOTINIT | NSS_INIT_NOMODDB | (readOnly ? NSS_INIT_READONLY : 0);
        if (NSS_Initialize(config.c_str(), "", "", "", flags) != SECSuccess)
            std::abort();
        m_slot = PK11_GetInternalKeySlot();
        if (!readOnly && PK11_NeedUserInit(m_slot) && PK11_InitPin(m_slot, "", "") != SECSuccess)
            std::abort();
    }
    ~NssDatabase() {
        PK11_FreeSlot(m_slot);
        if (NSS_Shutdown() != SECSuccess)
            std::abort();
    }
    NssDatabase(const NssDatabase&) = delete;
    NssDatabase& operator=(const NssDatabase&) = delete;

    // Imported under the nickname and trusted as a CA for every use.
    void store(const std::string& der, const std::string& name) {
        SECItem item{siBuffer, const_cast<unsigned char*>(bytesOf(der)),
                     static_cast<unsigned>(der.size())};
        CERTCertificate* c =
            CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item, nullptr, PR_FALSE, PR_TRUE);
        if (!c || PK11_ImportCert(m_slot, c, CK_INVALID_HANDLE, name.c_str(), PR_FALSE) !=
                      SECSuccess)
            std::abort();
        CERTCertTrust trust;
        CERT_DecodeTrustString(&trust, "C,C,C");
        if (CERT_ChangeCertTrust(CERT_GetDefaultCertDB(), c, &trust) != SECSuccess)
            std::abort();
        CERT_DestroyCertificate(c);
    }

private:
    PK11SlotInfo* m_slot = nullptr;
};

struct Data {
    std::vector<std::string> stored;  // 1 000 self-signed certificates
    std::string selfSignedDb;
    std::string issuerDb;
    std::string lookupDb;
    std::string nssDir;
    std::string dir;
    std::string request;  // 2048-bit, SHA-256
    EVP_PKEY* issuerKey = nullptr;
    X509* issuer = nullptr;

    Data() {
        if (PYXKM_Init() != 0)
            std::abort();
        kmSeedNewKeyDb = &noSeed;
        dir = tempDir();
        EVP_PKEY* key = x509gen::newKey(1024);
        for (int i = 0; i < kStored; ++i) {
            X509* x = x509gen::newCertificate("bench " + std::to_string(i), nullptr, key, key,
                                              i + 1, true);
            stored.push_back(x509gen::der(x));
            X509_free(x);
        }
        EVP_PKEY_free(key);

        PYXKM_DB_HANDLE h = nullptr;
        selfSignedDb = dir + "/selfsigned.kdb";
        if (PYXKM_CreateNewKeyDb(selfSignedDb.c_str(), kPassword, 0, &h) != 0)
            std::abort();
        PYXKM_CloseKeyDb(h);

        issuerDb = dir + "/issuer.kdb";
        PYXKM_DNItem subject{};
        subject.cn = const_cast<char*>("Bench issuer");
        subject.c = const_cast<char*>("US");
        if (PYXKM_CreateNewKeyDb(issuerDb.c_str(), kPassword, 0, &h) != 0 ||
            PYXKM_CreateSelfSignedCert(h, "issuer", 1, 0, 2048, &subject, 3650, nullptr, 0) != 0)
            std::abort();
        PYXKM_CloseKeyDb(h);
        issuerKey = x509gen::newKey(2048);
        issuer = x509gen::newCertificate("Bench issuer", nullptr, issuerKey, issuerKey, 1, false,
                                         EVP_md5(), 0);
        request = makeRequest();

        lookupDb = dir + "/lookup.kdb";
        if (PYXKM_CreateNewKeyDb(lookupDb.c_str(), kPassword, 0, &h) != 0)
            std::abort();
        for (int i = 0; i < kStored; ++i)
            if (PYXKM_StoreCACert(h, bytesOf(stored[i]), static_cast<unsigned>(stored[i].size()),
                                  nickname(i).c_str()) != 0)
                std::abort();
        PYXKM_CloseKeyDb(h);
        nssDir = dir + "/nss";
        mkdir(nssDir.c_str(), 0700);
        NssDatabase nss(nssDir, false);
        for (int i = 0; i < kStored; ++i) nss.store(stored[i], nickname(i));
    }
    ~Data() {
        EVP_PKEY_free(issuerKey);
        X509_free(issuer);
        removeDir(dir);
    }

    static std::string makeRequest() {
        EVP_PKEY* key = x509gen::newKey(2048);
        X509_REQ* req = X509_REQ_new();
        X509_REQ_set_version(req, 0);
        X509_NAME* name = X509_REQ_get_subject_name(req);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Bench client"), -1, -1,
                                   0);
        X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("US"), -1, -1, 0);
        X509_REQ_set_pubkey(req, key);
        X509_REQ_sign(req, key, EVP_sha256());
        unsigned char* out = nullptr;
        int n = i2d_X509_REQ(req, &out);
        std::string s(reinterpret_cast<char*>(out), n > 0 ? n : 0);
        OPENSSL_free(out);
        X509_REQ_free(req);
        EVP_PKEY_free(key);
        return s;
    }
};

Data& data() {
    static Data d;
    return d;
}

void SelfSignedPyx(benchmark::State& state) {
    const Data& d = data();
    PYXKM_DB_HANDLE h = nullptr;
    if (PYXKM_OpenKeyDb(d.selfSignedDb.c_str(), kPassword, &h) != 0) {
        state.SkipWithError("not opened");
        return;
    }
    static int made = 0;
    for (auto _ : state) {
        // A name of its own: two certificates of one name in one second share a serial.
        std::string label = "s" + std::to_string(++made);
        PYXKM_DNItem subject{};
        subject.cn = &label[0];
        subject.c = const_cast<char*>("US");
        if (PYXKM_CreateSelfSignedCert(h, label.c_str(), 0, 0, 2048, &subject, 365, nullptr, 0) !=
            0) {
            state.SkipWithError("not made");
            break;
        }
    }
    PYXKM_CloseKeyDb(h);
}
// Key generation times vary widely: several seconds of them for each side.
BENCHMARK(SelfSignedPyx)->Unit(benchmark::kMillisecond)->MinTime(5);

void SelfSignedOpenSSL(benchmark::State& state) {
    for (auto _ : state) {
        EVP_PKEY* key = x509gen::newKey(2048);
        X509* x = x509gen::newCertificate("self", nullptr, key, key, 1, false, EVP_md5(), 0);
        benchmark::DoNotOptimize(x509gen::der(x));
        X509_free(x);
        EVP_PKEY_free(key);
    }
}
BENCHMARK(SelfSignedOpenSSL)->Unit(benchmark::kMillisecond)->MinTime(5);

// The library's key generation alone: what the self-signed pair spends on it.
void KeyGenerationPyx(benchmark::State& state) {
    data();
    for (auto _ : state) benchmark::DoNotOptimize(KMCMS_RSA_GenerateKeyPair(2048));
}
BENCHMARK(KeyGenerationPyx)->Unit(benchmark::kMillisecond)->MinTime(5);

void IssuePyx(benchmark::State& state) {
    const Data& d = data();
    PYXKM_DB_HANDLE h = nullptr;
    if (PYXKM_OpenKeyDb(d.issuerDb.c_str(), kPassword, &h) != 0) {
        state.SkipWithError("not opened");
        return;
    }
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned int length = 0;
        if (PYXKM_IssueCert(h, bytesOf(d.request), static_cast<unsigned>(d.request.size()),
                            "issuer", 0, nullptr, 30, nullptr, 0, &out, &length) != 0) {
            state.SkipWithError("not issued");
            break;
        }
        PYXKM_Free(out);
    }
    PYXKM_CloseKeyDb(h);
}
BENCHMARK(IssuePyx)->Unit(benchmark::kMicrosecond);

void IssueOpenSSL(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        const unsigned char* p = bytesOf(d.request);
        X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(d.request.size()));
        X509* x = X509_new();
        X509_set_version(x, 0);
        unsigned char serial[8];
        RAND_bytes(serial, sizeof serial);
        serial[0] &= 0x7F;
        ASN1_INTEGER* number = ASN1_INTEGER_new();
        ASN1_STRING_set(number, serial, sizeof serial);
        X509_set_serialNumber(x, number);
        ASN1_INTEGER_free(number);
        X509_set_issuer_name(x, X509_get_subject_name(d.issuer));
        X509_gmtime_adj(X509_getm_notBefore(x), -86400);
        X509_gmtime_adj(X509_getm_notAfter(x), 30L * 86400);
        X509_set_subject_name(x, X509_REQ_get_subject_name(req));
        X509_set_pubkey(x, X509_REQ_get0_pubkey(req));
        X509_sign(x, d.issuerKey, EVP_md5());
        benchmark::DoNotOptimize(x509gen::der(x));
        X509_free(x);
        X509_REQ_free(req);
    }
}
BENCHMARK(IssueOpenSSL)->Unit(benchmark::kMicrosecond);

void StoreThousandPyx(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        std::string dir = tempDir();
        std::string file = dir + "/store.kdb";
        PYXKM_DB_HANDLE h = nullptr;
        if (PYXKM_CreateNewKeyDb(file.c_str(), kPassword, 0, &h) != 0)
            std::abort();
        for (int i = 0; i < kStored; ++i)
            if (PYXKM_StoreCACert(h, bytesOf(d.stored[i]),
                                  static_cast<unsigned>(d.stored[i].size()),
                                  nickname(i).c_str()) != 0)
                std::abort();
        PYXKM_CloseKeyDb(h);
        state.PauseTiming();
        removeDir(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(StoreThousandPyx)->Unit(benchmark::kMillisecond)->Iterations(2);

void StoreThousandNSS(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        std::string dir = tempDir();
        {
            NssDatabase nss(dir, false);
            for (int i = 0; i < kStored; ++i) nss.store(d.stored[i], nickname(i));
        }
        state.PauseTiming();
        removeDir(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(StoreThousandNSS)->Unit(benchmark::kMillisecond)->Iterations(2);

void LookupThousandPyx(benchmark::State& state) {
    const Data& d = data();
    PYXKM_DB_HANDLE h = nullptr;
    if (PYXKM_OpenKeyDb(d.lookupDb.c_str(), kPassword, &h) != 0) {
        state.SkipWithError("not opened");
        return;
    }
    for (auto _ : state) {
        PYXKM_LabelList* labels = nullptr;
        if (PYXKM_GetKeyDbLabelList(h, &labels) != 0)
            std::abort();
        PYXKM_FreeLabelList(labels);
        for (int i = 0; i < kStored; ++i) {
            PYXKM_KeyItem* item = nullptr;
            if (PYXKM_GetKeyItemByLabel(h, nickname(i).c_str(), &item) != 0)
                std::abort();
            PYXKM_FreeKeyItem(item);
        }
    }
    PYXKM_CloseKeyDb(h);
}
BENCHMARK(LookupThousandPyx)->Unit(benchmark::kMillisecond);

void LookupThousandNSS(benchmark::State& state) {
    const Data& d = data();
    NssDatabase nss(d.nssDir, true);
    for (auto _ : state) {
        CERTCertList* list = PK11_ListCerts(PK11CertListAll, nullptr);
        if (!list)
            std::abort();
        CERT_DestroyCertList(list);
        for (int i = 0; i < kStored; ++i) {
            CERTCertificate* c = PK11_FindCertFromNickname(nickname(i).c_str(), nullptr);
            if (!c)
                std::abort();
            CERT_DestroyCertificate(c);
        }
    }
}
BENCHMARK(LookupThousandNSS)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter()
        : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Both are dominated by the 2048-bit key generation.
        print_pair("self-signed 2048-bit key and certificate", "SelfSignedPyx/min_time:5.000",
                   "SelfSignedOpenSSL/min_time:5.000", 0.9);
        print_ratio("KeyGenerationPyx/min_time:5.000", "SelfSignedPyx/min_time:5.000", 10);
        print_pair("certificate for a 2048-bit request", "IssuePyx", "IssueOpenSSL", 0.7);
        // Both write a record per certificate; their file writes dominate.
        print_pair("1 000 stored in a new database", "StoreThousandPyx/iterations:2",
                   "StoreThousandNSS/iterations:2", -1);
        print_pair("labels and 1 000 look-ups by label", "LookupThousandPyx",
                   "LookupThousandNSS", 1.0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return benchutil::run_benchmarks(argc, argv, reporter);
}
