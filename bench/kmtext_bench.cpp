// The key-management library's Base64 and certificate lists beside OpenSSL:
// 1 MiB encoded and decoded (EVP_EncodeBlock, EVP_DecodeBlock), and the
// certificate items of one signed data holding the system's RSA roots
// (d2i_PKCS7 plus the same item fields read with OpenSSL's own calls).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "benchutil.h"
#include "pyxkeyadmin.h"

namespace {

const char kRoots[] = "/etc/ssl/certs/ca-certificates.crt";
constexpr std::size_t kMiB = 1 << 20;

const std::string& randomBytes() {
    static const std::string bytes = [] {
        std::mt19937 random(7);
        std::string b(kMiB, '\0');
        for (char& c : b)
            c = static_cast<char>(random());
        return b;
    }();
    return bytes;
}

const std::string& randomText() {
    static const std::string text = [] {
        const std::string& b = randomBytes();
        std::string t(4 * ((b.size() + 2) / 3) + 1, '\0');
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&t[0]),
                                reinterpret_cast<const unsigned char*>(b.data()),
                                static_cast<int>(b.size()));
        t.resize(static_cast<std::size_t>(n));
        return t;
    }();
    return text;
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// One SignedData (no signers) holding every RSA certificate of the system's
// root file, as DER.
const std::string& rootsSignedData() {
    static const std::string der = [] {
        std::string out;
        BIO* in = BIO_new_file(kRoots, "r");
        if (!in)
            return out;
        PKCS7* p7 = PKCS7_new();
        PKCS7_set_type(p7, NID_pkcs7_signed);
        PKCS7_content_new(p7, NID_pkcs7_data);
        while (X509* x = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
            if (EVP_PKEY_get_base_id(X509_get0_pubkey(x)) == EVP_PKEY_RSA)
                PKCS7_add_certificate(p7, x);
            X509_free(x);
        }
        BIO_free(in);
        unsigned char* p = nullptr;
        int n = i2d_PKCS7(p7, &p);
        if (n > 0)
            out.assign(reinterpret_cast<char*>(p), static_cast<std::size_t>(n));
        OPENSSL_free(p);
        PKCS7_free(p7);
        return out;
    }();
    return der;
}

void EncodePyx(benchmark::State& state) {
    const std::string& in = randomBytes();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned int n = 0;
        benchmark::DoNotOptimize(
            PYXKM_Base64EncodeBufToBuf(bytesOf(in), static_cast<unsigned>(in.size()), &out, &n));
        PYXKM_Free(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(EncodePyx);

// The output buffer is allocated per call, as ours is.
void EncodeOpenSSL(benchmark::State& state) {
    const std::string& in = randomBytes();
    for (auto _ : state) {
        unsigned char* out = static_cast<unsigned char*>(std::malloc(4 * ((in.size() + 2) / 3) + 1));
        benchmark::DoNotOptimize(EVP_EncodeBlock(out, bytesOf(in), static_cast<int>(in.size())));
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(EncodeOpenSSL);

void DecodePyx(benchmark::State& state) {
    const std::string& in = randomText();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned int n = 0;
        benchmark::DoNotOptimize(
            PYXKM_Base64DecodeBufToBuf(bytesOf(in), static_cast<unsigned>(in.size()), &out, &n));
        PYXKM_Free(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(DecodePyx);

void DecodeOpenSSL(benchmark::State& state) {
    const std::string& in = randomText();
    for (auto _ : state) {
        unsigned char* out = static_cast<unsigned char*>(std::malloc(in.size() / 4 * 3));
        benchmark::DoNotOptimize(EVP_DecodeBlock(out, bytesOf(in), static_cast<int>(in.size())));
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(DecodeOpenSSL);

void CertListPyx(benchmark::State& state) {
    const std::string& der = rootsSignedData();
    if (der.empty() || PYXKM_Init() != 0) {
        state.SkipWithError("no roots");
        return;
    }
    for (auto _ : state) {
        PYXKM_CertItemList* list = nullptr;
        if (PYXKM_ExtractCertListFromPKCS7Data(bytesOf(der), static_cast<unsigned>(der.size()),
                                               &list) != 0) {
            state.SkipWithError("extraction failed");
            break;
        }
        PYXKM_FreeCertItemList(list);
    }
}
BENCHMARK(CertListPyx);

// The fields of our items: seven attributes of both names, the serial as
// hex, both dates, the signature algorithm's OID text.
void readFields(X509* x) {
    static const int kNids[] = {NID_commonName,  NID_organizationalUnitName, NID_organizationName,
                                NID_localityName, NID_stateOrProvinceName,   NID_postalCode,
                                NID_countryName};
    char text[256];
    for (X509_NAME* name : {X509_get_subject_name(x), X509_get_issuer_name(x)})
        for (int nid : kNids)
            benchmark::DoNotOptimize(X509_NAME_get_text_by_NID(name, nid, text, sizeof text));
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
    char* hex = BN_bn2hex(serial);
    benchmark::DoNotOptimize(hex);
    OPENSSL_free(hex);
    BN_free(serial);
    struct tm notBefore, notAfter;
    ASN1_TIME_to_tm(X509_get0_notBefore(x), &notBefore);
    ASN1_TIME_to_tm(X509_get0_notAfter(x), &notAfter);
    benchmark::DoNotOptimize(notBefore);
    benchmark::DoNotOptimize(notAfter);
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, x);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    benchmark::DoNotOptimize(OBJ_obj2txt(text, sizeof text, oid, 1));
}

void CertListOpenSSL(benchmark::State& state) {
    const std::string& der = rootsSignedData();
    if (der.empty()) {
        state.SkipWithError("no roots");
        return;
    }
    for (auto _ : state) {
        const unsigned char* p = bytesOf(der);
        PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
        STACK_OF(X509)* certs = p7->d.sign->cert;
        for (int i = 0; i < sk_X509_num(certs); ++i)
            readFields(sk_X509_value(certs, i));
        PKCS7_free(p7);
    }
}
BENCHMARK(CertListOpenSSL);

class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter()
        : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        print_pair("Base64 encoding of 1 MiB", "EncodePyx", "EncodeOpenSSL", 0.8);
        print_pair("Base64 decoding of 1 MiB", "DecodePyx", "DecodeOpenSSL", 0.8);
        print_pair("certificate items of the RSA roots", "CertListPyx", "CertListOpenSSL", 1.0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return benchutil::run_benchmarks(argc, argv, reporter);
}
