// RSA-2048 SHA-1 signatures on a SoftHSM2 key: through the token's algorithm
// factory beside direct C_SignInit/C_Sign on the same key, on 1 and 8 threads;
// the 1-thread row's `pair` line carries its goal.
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "benchutil.h"
#include "pyxexception.h"
#include "pyxkrykey.h"
#include "pyxpkcs11.h"

namespace {

const char kSoftHSM[] = "/usr/lib/softhsm/libsofthsm2.so";
const char kLabel[] = "benchtoken";
const std::string kMessage(100, 'm');

std::string g_dir;
std::uint32_t g_slot = 0;
PYXKRYAlgorithmFactory* g_factory = nullptr;
CK_FUNCTION_LIST* g_fn = nullptr;

void sh(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void fixtures() {
    char tmpl[] = "/tmp/pyx-token-bench-XXXXXX";
    g_dir = mkdtemp(tmpl);
    sh("mkdir -p " + g_dir + "/tokens");
    std::FILE* conf = std::fopen((g_dir + "/softhsm2.conf").c_str(), "w");
    std::fprintf(conf, "directories.tokendir = %s/tokens\nobjectstore.backend = file\n",
                 g_dir.c_str());
    std::fclose(conf);
    setenv("SOFTHSM2_CONF", (g_dir + "/softhsm2.conf").c_str(), 1);
    sh(std::string("softhsm2-util --init-token --free --label ") + kLabel +
       " --pin 1234 --so-pin 5678");
    sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + g_dir + "/raw.pem");
    sh("openssl pkcs8 -topk8 -nocrypt -in " + g_dir + "/raw.pem -out " + g_dir + "/key.pem");
    sh("softhsm2-util --import " + g_dir + "/key.pem --token " + kLabel +
       " --label k --id 01 --pin 1234");

    std::unique_ptr<PYXPKCS11Manager> manager(PYXPKCS11Manager::connectPKCS11(kSoftHSM));
    for (std::uint32_t id : manager->getSlotList()) {
        try {
            std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(id));
            if (std::string(slot->getLabel().c_str()) != kLabel)
                continue;
            g_slot = id;
            slot->login(PYXBuffer(4, reinterpret_cast<const unsigned char*>("1234")));
            g_factory = slot->getPYXKRYAlgorithmFactory();
        } catch (const PYXException&) {
        }
    }
    // The same library instance: its login holds for these sessions too.
    void* module = dlopen(kSoftHSM, RTLD_NOW);
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    getList(&g_fn);
}

PYXKRYKey token_key() {
    unsigned char id = 1;
    PYXPKCS11ASNKeyRecord record(PYXString(kLabel), PYXBuffer(1, &id));
    return PYXKRYKey(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RSA, PYXKRYKey::FORMAT_PKCS11,
                     record.getBuffer().get());
}

void BM_FactorySHA1WithRSA(benchmark::State& state) {
    std::unique_ptr<PYXKRYSignatureAlgorithm> s(
        g_factory->make_SHA1WithRSA_SignatureAlgorithm(token_key()));
    PYXBuffer msg(static_cast<unsigned>(kMessage.size()),
                  reinterpret_cast<const unsigned char*>(kMessage.data()));
    for (auto _ : state)
        benchmark::DoNotOptimize(s->signData(msg.get()));
}
BENCHMARK(BM_FactorySHA1WithRSA)->Threads(1)->Threads(8)->UseRealTime();

void BM_CryptokiSHA1WithRSA(benchmark::State& state) {
    CK_SESSION_HANDLE session;
    g_fn->C_OpenSession(g_slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    unsigned char id = 1;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, &id, 1}};
    CK_OBJECT_HANDLE key = 0;
    CK_ULONG found = 0;
    g_fn->C_FindObjectsInit(session, templ, 2);
    g_fn->C_FindObjects(session, &key, 1, &found);
    g_fn->C_FindObjectsFinal(session);
    CK_MECHANISM mechanism = {CKM_SHA1_RSA_PKCS, nullptr, 0};
    unsigned char sig[512];
    for (auto _ : state) {
        CK_ULONG len = sizeof sig;
        g_fn->C_SignInit(session, &mechanism, key);
        if (g_fn->C_Sign(session, (CK_BYTE*)kMessage.data(), kMessage.size(), sig, &len) != CKR_OK)
            state.SkipWithError("C_Sign failed");
        benchmark::DoNotOptimize(sig);
    }
    g_fn->C_CloseSession(session);
}
BENCHMARK(BM_CryptokiSHA1WithRSA)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    fixtures();
    if (!g_factory || !g_fn) {
        std::fprintf(stderr, "no token factory\n");
        return 1;
    }
    benchutil::TimeReporter reporter;
    int r = benchutil::run_benchmarks(argc, argv, reporter);
    for (const char* threads : {"1", "8"}) {
        std::string ours = std::string("BM_FactorySHA1WithRSA/real_time/threads:") + threads;
        std::string peer = std::string("BM_CryptokiSHA1WithRSA/real_time/threads:") + threads;
        double a = reporter.time(ours), b = reporter.time(peer);
        if (a > 0 && b > 0)
            std::printf("signatures per second on %s thread(s): factory %.2fx direct C_Sign\n",
                        threads, b / a);
    }
    std::printf("\n");
    reporter.print_pair("SHA-1 with RSA, factory vs cryptoki, 1 thread",
                        "BM_FactorySHA1WithRSA/real_time/threads:1",
                        "BM_CryptokiSHA1WithRSA/real_time/threads:1", 0.95);
    delete g_factory;
    sh("rm -rf " + g_dir);
    return r;
}
