// The crypto kit under the software provider against OpenSSL, in one run: MD5
// and SHA-1 against EVP, the provider's keyed-digest class against HMAC() and
// EVP_MAC for HMAC-SHA1, on 64-byte and 16 KB messages, and Base64 encoding
// against EVP_EncodeBlock. Ends with the time ratio of each pair (kit / peer).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bsafetable.h"
#include "bsafeutility.h"
#include "kit.h"
#include "softwarekrydigestalgorithm.h"

namespace {

std::vector<unsigned char> message(size_t n) {
    std::vector<unsigned char> m(n);
    for (size_t i = 0; i < n; ++i) {
        m[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    return m;
}

struct KitObject {
    explicit KitObject(const KitAlgorithmInfoType& type) {
        kit_CreateAlgorithmObject(&obj);
        kit_SetAlgorithmInfo(obj, &type, nullptr);
    }
    ~KitObject() { kit_DestroyAlgorithmObject(&obj); }
    KIT_ALGORITHM_OBJ obj = nullptr;
};

void kit_digest_once(KIT_ALGORITHM_OBJ obj, const unsigned char* data, unsigned int n,
                     unsigned char* out, unsigned int* outLength) {
    kit_DigestInit(obj, nullptr, BSAFE_DIGEST_CHOOSER, nullptr);
    kit_DigestUpdate(obj, data, n, nullptr);
    kit_DigestFinal(obj, out, outLength, 20, nullptr);
}

void Kit_Digest(benchmark::State& state, const KitAlgorithmInfoType* type) {
    std::vector<unsigned char> m = message(state.range(0));
    KitObject d(*type);
    unsigned char out[20];
    unsigned int n = 0;
    for (auto _ : state) {
        kit_digest_once(d.obj, m.data(), static_cast<unsigned int>(m.size()), out, &n);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

void EVP_Digest(benchmark::State& state, const char* name) {
    std::vector<unsigned char> m = message(state.range(0));
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, m.data(), m.size());
        EVP_DigestFinal_ex(ctx, out, &n);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * m.size());
}

const unsigned char kHmacKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                    0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};

// The provider's own keyed digest, made as the factory makes it: the class
// over a SHA-1 digest object, one digestData call per message.
void Kit_HMAC_SHA1(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    PYXASNCBuffer key(const_cast<unsigned char*>(kHmacKey), sizeof kHmacKey);
    SoftwareKRYKeyedDigestAlgorithm hmac(
        new SoftwareKRYDigestAlgorithm(BSAFEUtility::Algorithm(BSAFE_ROW_SHA1, nullptr)), key);
    PYXASNCBuffer data(m.data(), static_cast<std::uint32_t>(m.size()));
    for (auto _ : state) {
        PYXBuffer out = hmac.digestData(data);
        benchmark::DoNotOptimize(out.getValue());
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

// OpenSSL's one-call HMAC() on the same key and message.
void HMAC_HMAC_SHA1(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        HMAC(EVP_sha1(), kHmacKey, sizeof kHmacKey, m.data(), m.size(), out, &n);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

void EVP_HMAC_SHA1(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_CTX_set_params(ctx, params);
    unsigned char out[20];
    size_t n = 0;
    for (auto _ : state) {
        EVP_MAC_init(ctx, kHmacKey, sizeof kHmacKey, nullptr);
        EVP_MAC_update(ctx, m.data(), m.size());
        EVP_MAC_final(ctx, out, &n, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    state.SetBytesProcessed(state.iterations() * m.size());
}

void Kit_Base64(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    KitObject b(KIT_AI_BASE64);
    unsigned int room = 4 * static_cast<unsigned int>(m.size() / 3) + 20;
    std::vector<unsigned char> out(room + 20);
    for (auto _ : state) {
        unsigned int n = 0, last = 0;
        kit_EncodeInit(b.obj);
        kit_EncodeUpdate(b.obj, out.data(), &n, room, m.data(),
                         static_cast<unsigned int>(m.size()));
        kit_EncodeFinal(b.obj, out.data() + n, &last, 20);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

void EVP_Base64(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    std::vector<unsigned char> out(4 * ((m.size() + 2) / 3) + 1);
    for (auto _ : state) {
        EVP_EncodeBlock(out.data(), m.data(), static_cast<int>(m.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

BENCHMARK_CAPTURE(Kit_Digest, MD5, &KIT_AI_MD5)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(EVP_Digest, MD5, "MD5")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(Kit_Digest, SHA1, &KIT_AI_SHA1)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(EVP_Digest, SHA1, "SHA1")->Arg(64)->Arg(16384);
BENCHMARK(Kit_HMAC_SHA1)->Arg(64)->Arg(16384);
BENCHMARK(EVP_HMAC_SHA1)->Arg(64)->Arg(16384);
BENCHMARK(HMAC_HMAC_SHA1)->Arg(64)->Arg(16384);
BENCHMARK(Kit_Base64)->Arg(64)->Arg(16384);
BENCHMARK(EVP_Base64)->Arg(64)->Arg(16384);

// Keeps each run's time beside the console output, to pair them afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
    }

    void PrintRatios() const {
        std::printf("\nkit / peer (CPU time; 1.10 is the limit at 16384 bytes)\n");
        for (const auto& [name, time] : times_) {
            if (name.rfind("Kit_", 0) != 0) {
                continue;
            }
            for (const char* peerName : {"EVP_", "HMAC_"}) {
                auto peer = times_.find(peerName + name.substr(4));
                if (peer != times_.end() && peer->second > 0) {
                    std::printf("  %-28s / %-6s %.3f\n", name.substr(4).c_str(),
                                peerName[0] == 'E' ? "EVP" : "HMAC()", time / peer->second);
                }
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
