// Protect and unprotect of the GSS family (operations 1, 2 and 3: sha1,
// triple DES, RSA-2048) beside OpenSSL's CMS calls doing the same work in
// the same process on the same key and certificate, at 1 KiB, 1 MiB and
// 16 MiB; and multi-buffer protect of 1 024 pieces of 16 KiB beside
// single-buffer protect of the 16 MiB. Ends with one "pair" line per pair.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "benchutil.h"
#include "pyxzephidup.h"

namespace {

const char kPassword[] = "Bench-pw-1234";

struct Fixture {
    std::string dir;
    OM_uint32 env = 0;
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    X509_STORE* store = nullptr;
    STACK_OF(X509)* recipients = nullptr;
};

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        std::abort();
}

Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        char dir[] = "/tmp/zephbenchXXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        f.dir = dir;
        std::string cd = "cd " + f.dir + " && ";
        run(cd + "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -sha1 "
                 "-days 3650 -subj '/CN=Bench Root' -addext basicConstraints=critical,CA:true "
                 "2>/dev/null");
        run(cd + "openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr "
                 "-subj '/CN=Bench Signer' 2>/dev/null && openssl x509 -req -in signer.csr -CA "
                 "ca.pem -CAkey ca.key -set_serial 7 -sha1 -days 3650 -out signer.pem 2>/dev/null");
        run(cd + PYX_BENCH_BIN_DIR + "/kdbmake bench.kdb " + kPassword +
            " ca:ca.pem::t signer:signer.pem:signer.key:- >/dev/null");
        std::string path = f.dir + "/bench.kdb";
        gss_buffer_desc name = {path.size(), const_cast<char*>(path.c_str())};
        gss_buffer_desc pw = {std::strlen(kPassword), const_cast<char*>(kPassword)};
        OM_uint32 minor = 0, cred = 0, when = 0;
        gss_buffer_t container = nullptr;
        std::uint32_t usage = 0x78;
        gss_buffer_desc u = {sizeof usage, &usage};
        gss_OID_set mechs = nullptr, supported = nullptr;
        gss_buffer_t actual = nullptr;
        gss_OID mech = nullptr, mechCopy = nullptr;
        gss_create_empty_oid_set(&minor, &supported);
        if (zeph_establish_creds(&name, &pw, ZEPHGetOID(ZEPH_OID_USER_NAME), &minor,
                                 &container) ||
            idup_acquire_cred_with_auth(nullptr, container, ZEPH_INDEFINITE, nullptr, &u, &minor,
                                        &cred, &mechs, &actual, &when) ||
            idup_establish_env(cred, nullptr, nullptr, nullptr, nullptr, &minor, &f.env, &mech,
                               &mechCopy, &when, supported))
            std::abort();
        FILE* c = std::fopen((f.dir + "/signer.pem").c_str(), "r");
        f.cert = PEM_read_X509(c, nullptr, nullptr, nullptr);
        std::fclose(c);
        FILE* k = std::fopen((f.dir + "/signer.key").c_str(), "r");
        f.key = PEM_read_PrivateKey(k, nullptr, nullptr, nullptr);
        std::fclose(k);
        FILE* r = std::fopen((f.dir + "/ca.pem").c_str(), "r");
        X509* ca = PEM_read_X509(r, nullptr, nullptr, nullptr);
        std::fclose(r);
        f.store = X509_STORE_new();
        X509_STORE_add_cert(f.store, ca);
        X509_free(ca);
        f.recipients = sk_X509_new_null();
        sk_X509_push(f.recipients, f.cert);
        return f;
    }();
    return f;
}

std::string dataOf(std::size_t size) {
    std::string d(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        d[i] = static_cast<char>(i * 131 + 7);
    return d;
}

OM_uint32 signQop(int op) {
    return op == 2 ? ZEPH_SIGN_QOP_NONE : ZEPH_SIGN_QOP_SHA1;
}

// The recipient of operations 2 and 3, made once as the peer's recipient
// list is; null for signing alone.
struct Targets {
    pyxzeph_target_info_t info = nullptr;
    explicit Targets(int op) {
        if (op == 1)
            return;
        OM_uint32 minor = 0;
        info = idup_alloc_target_info(&minor);
        std::string text = fixture().dir + "/bench.kdb\nsigner";
        gss_buffer_desc b = {text.size(), const_cast<char*>(text.c_str())};
        gss_name_t name = nullptr;
        gss_import_name(&minor, &b, nullptr, &name);
        int position = 0;
        idup_add_name_set_member(info->names, name, &minor, &position);
        gss_release_name(&minor, &name);
    }
    ~Targets() {
        OM_uint32 minor = 0;
        if (info)
            idup_release_target_info(&minor, &info);
    }
    Targets(const Targets&) = delete;
    Targets& operator=(const Targets&) = delete;
};

// Single-buffer protect; the token's bytes.
std::string ourProtect(int op, const Targets& targets, const std::string& data) {
    Fixture& f = fixture();
    OM_uint32 minor = 0;
    pyxzeph_protect_options_desc options = {static_cast<OM_uint32>(op), signQop(op),
                                            ZEPH_CONF_QOP_DES3, nullptr};
    gss_buffer_desc in = {data.size(), const_cast<char*>(data.data())};
    gss_buffer_desc token = {0, nullptr};
    OM_uint32 major = idup_se_singlebuffer_protect(f.env, &options, targets.info, &in, &minor,
                                                   &token, nullptr);
    if (major != GSS_S_COMPLETE)
        return std::string();
    std::string out(static_cast<char*>(token.value), token.length);
    gss_release_buffer(&minor, &token);
    return out;
}

bool ourUnprotect(const std::string& token, std::size_t expected) {
    OM_uint32 minor = 0;
    pyxzeph_pidu_information_t pidu = idup_se_alloc_pidu_information(&minor);
    gss_buffer_desc in = {token.size(), const_cast<char*>(token.data())};
    gss_buffer_desc data = {0, nullptr};
    OM_uint32 major =
        idup_se_singlebuffer_unprotect(fixture().env, &in, nullptr, &minor, &data, pidu);
    bool ok = major == GSS_S_COMPLETE && data.length == expected;
    gss_release_buffer(&minor, &data);
    idup_se_release_pidu_information(&minor, &pidu);
    return ok;
}

std::string der(CMS_ContentInfo* cms) {
    unsigned char* p = nullptr;
    int n = i2d_CMS_ContentInfo(cms, &p);
    std::string out(reinterpret_cast<char*>(p), n > 0 ? n : 0);
    OPENSSL_free(p);
    return out;
}

std::string theirSign(const std::string& data) {
    Fixture& f = fixture();
    BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    unsigned flags = CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL;
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
    CMS_add1_signer(cms, f.cert, f.key, EVP_sha1(), flags);
    CMS_final(cms, in, nullptr, CMS_BINARY | CMS_NOSMIMECAP);
    std::string out = der(cms);
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    return out;
}

std::string theirEncrypt(const std::string& data) {
    BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    CMS_ContentInfo* cms = CMS_encrypt(fixture().recipients, in, EVP_des_ede3_cbc(), CMS_BINARY);
    std::string out = der(cms);
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    return out;
}

std::string theirProtect(int op, const std::string& data) {
    if (op == 1)
        return theirSign(data);
    if (op == 2)
        return theirEncrypt(data);
    return theirEncrypt(theirSign(data));
}

CMS_ContentInfo* parsed(const std::string& token) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(token.data());
    return d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(token.size()));
}

std::string theirVerify(const std::string& token) {
    CMS_ContentInfo* cms = parsed(token);
    BIO* out = BIO_new(BIO_s_mem());
    std::string content;
    if (cms && CMS_verify(cms, nullptr, fixture().store, nullptr, out, CMS_BINARY) == 1) {
        char* p = nullptr;
        long n = BIO_get_mem_data(out, &p);
        content.assign(p, n);
    }
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    return content;
}

std::string theirDecrypt(const std::string& token) {
    Fixture& f = fixture();
    CMS_ContentInfo* cms = parsed(token);
    BIO* out = BIO_new(BIO_s_mem());
    std::string content;
    if (cms && CMS_decrypt(cms, f.key, f.cert, nullptr, out, CMS_BINARY) == 1) {
        char* p = nullptr;
        long n = BIO_get_mem_data(out, &p);
        content.assign(p, n);
    }
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    return content;
}

bool theirUnprotect(int op, const std::string& token, std::size_t expected) {
    std::string content = op == 1   ? theirVerify(token)
                          : op == 2 ? theirDecrypt(token)
                                    : theirVerify(theirDecrypt(token));
    return content.size() == expected;
}

void BM_ZephProtect(benchmark::State& state) {
    int op = static_cast<int>(state.range(0));
    std::string data = dataOf(static_cast<std::size_t>(state.range(1)));
    Targets targets(op);
    for (auto _ : state)
        if (ourProtect(op, targets, data).empty())
            state.SkipWithError("protect failed");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_CmsProtect(benchmark::State& state) {
    int op = static_cast<int>(state.range(0));
    std::string data = dataOf(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state)
        if (theirProtect(op, data).empty())
            state.SkipWithError("CMS protect failed");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_ZephUnprotect(benchmark::State& state) {
    int op = static_cast<int>(state.range(0));
    std::string data = dataOf(static_cast<std::size_t>(state.range(1)));
    std::string token = ourProtect(op, Targets(op), data);
    for (auto _ : state)
        if (!ourUnprotect(token, data.size()))
            state.SkipWithError("unprotect failed");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_CmsUnprotect(benchmark::State& state) {
    int op = static_cast<int>(state.range(0));
    std::string data = dataOf(static_cast<std::size_t>(state.range(1)));
    std::string token = theirProtect(op, data);
    for (auto _ : state)
        if (!theirUnprotect(op, token, data.size()))
            state.SkipWithError("CMS unprotect failed");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

const std::int64_t kSizes[] = {1 << 10, 1 << 20, 16 << 20};

void sizes(benchmark::internal::Benchmark* b) {
    for (int op : {1, 2, 3})
        for (std::int64_t size : kSizes)
            b->Args({op, size});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ZephProtect)->Apply(sizes);
BENCHMARK(BM_CmsProtect)->Apply(sizes);
BENCHMARK(BM_ZephUnprotect)->Apply(sizes);
BENCHMARK(BM_CmsUnprotect)->Apply(sizes);

// Multi-buffer protect of 1 024 pieces of 16 KiB: the same bytes as one
// single-buffer protect of 16 MiB (BM_ZephProtect/1/16777216).
void BM_ZephProtectPieces(benchmark::State& state) {
    std::string data = dataOf(16 << 20);
    const std::size_t piece = 16 << 10;
    OM_uint32 env = fixture().env, minor = 0;
    pyxzeph_protect_options_desc options = {1, ZEPH_SIGN_QOP_SHA1, 0, nullptr};
    for (auto _ : state) {
        OM_uint32 major = idup_se_multibuffer_startprotect(env, &options, nullptr, &minor);
        for (std::size_t at = 0; major == GSS_S_COMPLETE && at < data.size(); at += piece) {
            gss_buffer_desc b = {piece, const_cast<char*>(data.data()) + at};
            major = idup_se_process_buffer(env, &b, &minor);
        }
        gss_buffer_desc token = {0, nullptr};
        if (major == GSS_S_COMPLETE)
            major = idup_se_multibuffer_endprotect(env, &minor, &token, nullptr);
        if (major != GSS_S_COMPLETE)
            state.SkipWithError("multi-buffer protect failed");
        gss_release_buffer(&minor, &token);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_ZephProtectPieces)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    fixture();
    benchutil::TimeReporter reporter;
    int r = benchutil::run_benchmarks(argc, argv, reporter);
    const char* names[] = {"", "sign sha1", "encrypt 3DES", "sign+encrypt"};
    for (int op : {1, 2, 3})
        for (std::int64_t size : kSizes) {
            std::string args = "/" + std::to_string(op) + "/" + std::to_string(size);
            double protectGoal = size == (1 << 10) || op != 1 ? 0.8 : size == (16 << 20) ? 0.5 : -1;
            double unprotectGoal = protectGoal;
            std::string what = std::string(names[op]) + " " + std::to_string(size) + " B";
            reporter.print_pair("protect " + what, "BM_ZephProtect" + args, "BM_CmsProtect" + args,
                                protectGoal);
            reporter.print_pair("unprotect " + what, "BM_ZephUnprotect" + args,
                                "BM_CmsUnprotect" + args, unprotectGoal);
        }
    // Pieces against one buffer: within 1.2x the time, a ratio of at least 1/1.2.
    reporter.print_pair("1024 pieces of 16 KiB vs one 16 MiB", "BM_ZephProtectPieces",
                        "BM_ZephProtect/1/16777216", 1 / 1.2);
    run("rm -rf " + fixture().dir);
    return r;
}
