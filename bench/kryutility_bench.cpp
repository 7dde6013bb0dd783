// The crypto utility on the software provider against OpenSSL, in one run:
// isSelfSigned of RSA-1024 and RSA-2048 SHA-1 certificates beside
// X509_verify, digestData_SHA1 with the default factory on 64 bytes and 1 MiB
// on 1 and 8 threads beside EVP_Digest (every call looks the default factory
// up through the library manager), and getPrivateKeyInfo of a PBE-MD5-DES
// file beside PKCS8_decrypt. Ends with the time ratio of each pair and the
// `pair` line of the PKCS #8 row with its goal.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asnpkcs8.h"
#include "asnx509certificate.h"
#include "benchutil.h"
#include "pyxasnutility.h"
#include "pyxkryutility.h"

namespace {

// Files that openssl makes once per run.
struct Fixtures {
    std::string dir;
    std::map<int, std::string> certificates;  // by modulus size
    std::string encryptedKey;                 // PBE-MD5-DES, password "abc"

    Fixtures() {
        char pattern[] = "/tmp/kryutility-bench-XXXXXX";
        const char* d = mkdtemp(pattern);
        dir = d ? d : "/tmp";
        for (int bits : {1024, 2048}) {
            std::string b = std::to_string(bits);
            shell("openssl req -x509 -newkey rsa:" + b + " -nodes -keyout k" + b +
                  ".pem -subj /CN=bench -sha1 -days 2 -outform DER -out c" + b + ".der");
            certificates[bits] = read("c" + b + ".der");
        }
        shell(
            "openssl pkcs8 -topk8 -v1 PBE-MD5-DES -in k1024.pem -passout pass:abc -outform DER "
            "-out e.der -provider legacy -provider default");
        encryptedKey = read("e.der");
    }
    ~Fixtures() { shell("rm -rf '" + dir + "'"); }

    void shell(const std::string& command) const {
        std::string line = "cd '" + dir + "' && " + command + " >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    }
    std::string read(const std::string& name) const {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

const Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

std::vector<unsigned char> message(std::size_t n) {
    std::vector<unsigned char> m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<unsigned char>(i * 131 + 7);
    return m;
}

void BM_PyxSelfSigned(benchmark::State& state) {
    PYXASNx509Certificate c;
    PYXASNUtility::setDEREncoding(view(fixtures().certificates.at(state.range(0))), c);
    for (auto _ : state)
        if (!PYXKRYUtility::isSelfSigned(c, nullptr))
            state.SkipWithError("not self-signed");
}
BENCHMARK(BM_PyxSelfSigned)->Arg(1024)->Arg(2048);

void BM_OpenSSLVerify(benchmark::State& state) {
    const std::string& der = fixtures().certificates.at(state.range(0));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    EVP_PKEY* key = X509_get0_pubkey(x);
    for (auto _ : state)
        if (X509_verify(x, key) != 1)
            state.SkipWithError("X509_verify failed");
    X509_free(x);
}
BENCHMARK(BM_OpenSSLVerify)->Arg(1024)->Arg(2048);

void BM_PyxDigestSHA1(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    PYXASNCBuffer v(m.data(), static_cast<std::uint32_t>(m.size()));
    for (auto _ : state) benchmark::DoNotOptimize(PYXKRYUtility::digestData_SHA1(v, nullptr));
    state.SetBytesProcessed(state.iterations() * m.size());
}
BENCHMARK(BM_PyxDigestSHA1)->Arg(64)->Arg(1 << 20)->Threads(1)->Threads(8)->UseRealTime();

void BM_EVPDigestSHA1(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(m.data(), m.size(), out, &n, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}
BENCHMARK(BM_EVPDigestSHA1)->Arg(64)->Arg(1 << 20)->Threads(1)->Threads(8)->UseRealTime();

void BM_PyxPkcs8Decrypt(benchmark::State& state) {
    PYXASNEncryptedPrivateKeyInfo e;
    PYXASNUtility::setDEREncoding(view(fixtures().encryptedKey), e);
    std::string password = "abc";
    for (auto _ : state) {
        PYXASNPrivateKeyInfo k(PYXASN_SENSITIVE);
        PYXKRYUtility::getPrivateKeyInfo(e, view(password), k, nullptr);
    }
}
BENCHMARK(BM_PyxPkcs8Decrypt);

void BM_OpenSSLPkcs8Decrypt(benchmark::State& state) {
    const std::string& der = fixtures().encryptedKey;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size()));
    for (auto _ : state) {
        PKCS8_PRIV_KEY_INFO* k = PKCS8_decrypt(sig, "abc", 3);
        if (!k)
            state.SkipWithError("PKCS8_decrypt failed");
        PKCS8_PRIV_KEY_INFO_free(k);
    }
    X509_SIG_free(sig);
}
BENCHMARK(BM_OpenSSLPkcs8Decrypt);

}  // namespace

int main(int argc, char** argv) {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    fixtures();
    benchutil::TimeReporter reporter;
    int r = benchutil::run_benchmarks(argc, argv, reporter);
    for (const char* bits : {"1024", "2048"})
        reporter.print_ratio(std::string("BM_PyxSelfSigned/") + bits,
                             std::string("BM_OpenSSLVerify/") + bits, 6);
    for (const char* size : {"64", "1048576"})
        for (const char* threads : {"1", "8"})
            reporter.print_ratio(
                std::string("BM_PyxDigestSHA1/") + size + "/real_time/threads:" + threads,
                std::string("BM_EVPDigestSHA1/") + size + "/real_time/threads:" + threads, 6);
    reporter.print_ratio("BM_PyxPkcs8Decrypt", "BM_OpenSSLPkcs8Decrypt", 6);
    std::printf("\n");
    reporter.print_pair("PKCS #8 decryption", "BM_PyxPkcs8Decrypt", "BM_OpenSSLPkcs8Decrypt", 1.0);
    return r;
}
