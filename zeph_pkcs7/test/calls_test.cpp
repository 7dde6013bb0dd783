// The protect and unprotect calls: their checks in order, the blob of an
// environment, targets, callbacks and the PIDU information.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "p7builder.h"

using namespace p7test;

namespace {

const std::vector<std::string> kToSecond = {"second"};

TEST(ProtectCalls, ChecksInOrder) {
    Env alice("alice.kdb");
    Env verifyOnly("alice.kdb", {ZEPH_OID_SERVICE_VERIFY, ZEPH_OID_SERVICE_DECRYPT});
    Env signOnly("alice.kdb", {ZEPH_OID_SERVICE_SIGN});
    const std::vector<std::string> none;
    struct Case {
        const char* name;
        const Env& env;
        bool multi;
        OM_uint32 operation, conf, sign;
        const std::vector<std::string>* targets;
        OM_uint32 major, minor;
    } cases[] = {
        {"operation 11", alice, false, 11, 0, 0, nullptr, GSS_S_FAILURE, 10},
        {"operation 0", alice, false, 0, 0, 0, nullptr, GSS_S_FAILURE, 10},
        {"operation 8 is single-buffer only", alice, true, 8, 0, 0, nullptr, GSS_S_FAILURE, 10},
        {"sign without the sign service", verifyOnly, false, 1, 0, 0, nullptr, GSS_S_FAILURE, 30},
        {"encrypt without the encrypt service", signOnly, false, 2, 0, 0xF00, &kToSecond,
         GSS_S_FAILURE, 31},
        {"sign only with targets", alice, false, 1, 0, 0, &kToSecond, GSS_S_FAILURE, 10},
        {"encrypt without targets", alice, false, 2, 0, 0xF00, nullptr, GSS_S_FAILURE, 10},
        {"sign QOP none with encrypt only", alice, false, 2, 0, 0xF00, &kToSecond,
         GSS_S_COMPLETE, 0},
        {"sign QOP none with sign only", alice, false, 1, 0, 0xF00, nullptr, GSS_S_BAD_QOP, 10},
        {"sign QOP none with sign only, multi", alice, true, 1, 0, 0xF00, nullptr, GSS_S_FAILURE,
         10},
        {"no confidentiality with sign then encrypt", alice, false, 3, 0x1F00, 0, &kToSecond,
         GSS_S_BAD_QOP, 10},
        {"no confidentiality with sign then encrypt, multi", alice, true, 3, 0x1F00, 0,
         &kToSecond, GSS_S_FAILURE, 10},
        {"confidentiality QOP 0x400", alice, false, 7, 0x400, 0, nullptr, GSS_S_BAD_QOP, 7},
        {"confidentiality QOP 0x400, multi", alice, true, 7, 0x400, 0, nullptr, GSS_S_BAD_QOP, 7},
        {"sign QOP 0x400", alice, false, 1, 0, 0x400, nullptr, GSS_S_BAD_QOP, 7},
        {"sign QOP 0x400, multi", alice, true, 1, 0, 0x400, nullptr, GSS_S_FAILURE, 10},
        {"multi masks the QOPs", alice, true, 1, 0x10000, 0x20300, nullptr, GSS_S_COMPLETE, 0},
        {"single does not", alice, false, 1, 0x10000, 0, nullptr, GSS_S_BAD_QOP, 7},
        {"no target in the database", alice, false, 2, 0, 0, &none, GSS_S_FAILURE, 32},
    };
    for (const Case& c : cases) {
        Outcome o = c.multi ? protectPieces(c.env, c.operation, c.conf, c.sign, {"abc"}, c.targets)
                            : protect(c.env, c.operation, c.conf, c.sign, "abc", c.targets);
        EXPECT_EQ(o.major, c.major) << c.name;
        EXPECT_EQ(o.minor, c.minor) << c.name;
        EXPECT_EQ(o.token.empty(), c.major != GSS_S_COMPLETE) << c.name;
    }
}

TEST(ProtectCalls, NullArguments) {
    Env alice("alice.kdb");
    OM_uint32 env = alice.handle();
    OM_uint32 minor = 0;
    pyxzeph_protect_options_t options = idup_se_alloc_protect_options(&minor);
    options->operation = 1;
    gss_buffer_desc data = {3, const_cast<char*>("abc")};
    gss_buffer_desc noValue = {3, nullptr};
    gss_buffer_desc token = {0, nullptr};
    pyxzeph_target_info_desc noNames = {nullptr, nullptr, 0};
    struct Case {
        const char* name;
        std::function<OM_uint32(OM_uint32*)> call;
        OM_uint32 major, minor;
    } cases[] = {
        {"no data", [&](OM_uint32* m) {
             return idup_se_singlebuffer_protect(env, options, nullptr, nullptr, m, &token, nullptr);
         }, GSS_S_FAILURE, 10},
        {"data without a value", [&](OM_uint32* m) {
             return idup_se_singlebuffer_protect(env, options, nullptr, &noValue, m, &token, nullptr);
         }, GSS_S_FAILURE, 10},
        {"no options", [&](OM_uint32* m) {
             return idup_se_singlebuffer_protect(env, nullptr, nullptr, &data, m, &token, nullptr);
         }, GSS_S_FAILURE, 10},
        {"targets without names", [&](OM_uint32* m) {
             return idup_se_singlebuffer_protect(env, options, &noNames, &data, m, &token, nullptr);
         }, ZEPH_S_NO_TARGETS, 10},
        {"start with targets without names", [&](OM_uint32* m) {
             return idup_se_multibuffer_startprotect(env, options, &noNames, m);
         }, ZEPH_S_NO_TARGETS, 10},
        {"no token output", [&](OM_uint32* m) {
             return idup_se_singlebuffer_protect(env, options, nullptr, &data, m, nullptr, &token);
         }, GSS_S_FAILURE, 10},
        {"unprotect without a token", [&](OM_uint32* m) {
             pyxzeph_pidu_information_desc pidu = {};
             return idup_se_singlebuffer_unprotect(env, nullptr, nullptr, m, &token, &pidu);
         }, GSS_S_FAILURE, 10},
        {"unprotect without the data output", [&](OM_uint32* m) {
             pyxzeph_pidu_information_desc pidu = {};
             return idup_se_singlebuffer_unprotect(env, &data, nullptr, m, nullptr, &pidu);
         }, GSS_S_FAILURE, 10},
        {"unprotect without PIDU information", [&](OM_uint32* m) {
             return idup_se_singlebuffer_unprotect(env, &data, nullptr, m, &token, nullptr);
         }, GSS_S_FAILURE, 10},
        {"feeding without an IDU", [&](OM_uint32* m) {
             return idup_se_process_buffer(env, &data, m);
         }, ZEPH_S_NO_ENV, 6},
        {"ending without an IDU", [&](OM_uint32* m) {
             return idup_se_multibuffer_endprotect(env, m, &token, nullptr);
         }, ZEPH_S_NO_ENV, 6},
        {"start unprotect without a first buffer", [&](OM_uint32* m) {
             return idup_se_multibuffer_startunprotect(env, nullptr, nullptr, nullptr, m);
         }, GSS_S_FAILURE, 10},
    };
    for (const Case& c : cases) {
        OM_uint32 m = 77;
        EXPECT_EQ(c.call(&m), c.major) << c.name;
        EXPECT_EQ(m, c.minor) << c.name;
        EXPECT_EQ(token.value, nullptr) << c.name;
        // Every failure removes the blob: the next call starts afresh.
        EXPECT_EQ(idup_se_process_buffer(env, &data, &m), ZEPH_S_NO_ENV) << c.name;
    }
    idup_se_release_protect_options(&minor, &options);
}

TEST(ProtectCalls, OneIduPerEnvironment) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    OM_uint32 env = alice.handle(), minor = 0;
    pyxzeph_protect_options_t options = idup_se_alloc_protect_options(&minor);
    options->operation = 1;
    ASSERT_EQ(idup_se_multibuffer_startprotect(env, options, nullptr, &minor), GSS_S_COMPLETE);
    EXPECT_EQ(idup_se_multibuffer_startprotect(env, options, nullptr, &minor), GSS_S_FAILURE);
    EXPECT_EQ(minor, 22u);
    gss_buffer_desc piece = {5, const_cast<char*>("first")};
    EXPECT_EQ(idup_se_process_buffer(env, &piece, &minor), GSS_S_COMPLETE);
    // Single-buffer calls keep their state apart and run meanwhile.
    EXPECT_EQ(protect(alice, 1, 0, 0, "beside", nullptr).major, GSS_S_COMPLETE);
    gss_buffer_desc token = {0, nullptr};
    ASSERT_EQ(idup_se_multibuffer_endprotect(env, &minor, &token, nullptr), GSS_S_COMPLETE);
    Outcome u = unprotect(bob, std::string(static_cast<char*>(token.value), token.length));
    EXPECT_EQ(u.data, "first");
    gss_release_buffer(&minor, &token);
    // End protect on the blob of an unprotect.
    gss_buffer_desc first = {3, const_cast<char*>("abc")};
    ASSERT_EQ(idup_se_multibuffer_startunprotect(env, &first, nullptr, nullptr, &minor),
              GSS_S_COMPLETE);
    EXPECT_EQ(idup_se_multibuffer_endprotect(env, &minor, &token, nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 35u);
    EXPECT_EQ(idup_se_process_buffer(env, &first, &minor), ZEPH_S_NO_ENV);
    idup_se_release_protect_options(&minor, &options);
}

TEST(ProtectCalls, PiecesGiveWhatOneBufferGives) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    const std::vector<std::string> pieces = {"one piece, ", "", "another and the last"};
    std::string whole;
    for (const std::string& p : pieces)
        whole += p;
    fixClock(valtest::kNow);
    struct Case {
        const char* name;
        OM_uint32 operation, conf, sign;
        bool sameBytes;
    } cases[] = {
        {"sign only", 1, 0, 0, true},
        {"detached", 7, 0, 0x200, true},
        {"encrypt only", 2, 0x300, 0xF00, false},
        {"sign then encrypt", 3, 0x200, 0x100, false},
        {"encrypt then sign", 6, 0, 0, false},
    };
    for (const Case& c : cases) {
        bool targeted = c.operation != 1 && c.operation != 7;
        const std::vector<std::string>* targets = targeted ? &kToSecond : nullptr;
        Outcome multi = protectPieces(alice, c.operation, c.conf, c.sign, pieces, targets);
        Outcome single = protect(alice, c.operation, c.conf, c.sign, whole, targets);
        ASSERT_EQ(multi.major, GSS_S_COMPLETE) << c.name << " minor " << multi.minor;
        ASSERT_EQ(single.major, GSS_S_COMPLETE) << c.name;
        if (c.sameBytes) {
            EXPECT_EQ(multi.token, single.token) << c.name;
        }
        Outcome u = c.operation == 7 ? unprotect(bob, whole, &multi.token) : unprotect(bob, multi.token);
        ASSERT_EQ(u.major, GSS_S_COMPLETE) << c.name << " minor " << u.minor;
        EXPECT_EQ(u.data, c.operation == 7 ? "" : whole) << c.name;
    }
    // Without certificates, single-buffer only.
    Outcome a = protect(alice, 8, 0, 0, whole, nullptr);
    Outcome b = protectPieces(alice, 1, 0, 0, pieces, nullptr);
    fixClock(0);
    EXPECT_NE(a.token, b.token);
    EXPECT_LT(a.token.size(), b.token.size());
    // A token fed to unprotect in three pieces.
    std::string t = b.token;
    Outcome u = unprotectPieces(bob, {t.substr(0, 10), t.substr(10, 300), t.substr(310)});
    ASSERT_EQ(u.major, GSS_S_COMPLETE) << u.minor;
    EXPECT_EQ(u.data, whole);
    EXPECT_EQ(u.operation, 1u);
    // And a detached signature given at the start of a multi-buffer unprotect.
    Outcome d = protect(alice, 7, 0, 0, whole, nullptr);
    u = unprotectPieces(bob, {whole.substr(0, 4), whole.substr(4)}, &d.token);
    ASSERT_EQ(u.major, GSS_S_COMPLETE) << u.minor;
    EXPECT_EQ(u.operation, 7u);
}

// The signer-certificate callbacks of the verifying environment.
struct Store {
    static std::string key, cert;
    static int stored, looked, freed;
    static bool answer;
    static void store(gss_buffer_t k, gss_buffer_t c) {
        ++stored;
        key.assign(static_cast<char*>(k->value), k->length);
        cert.assign(static_cast<char*>(c->value), c->length);
    }
    static gss_buffer_t lookup(gss_buffer_t k) {
        ++looked;
        if (!answer || std::string(static_cast<char*>(k->value), k->length) != key)
            return nullptr;
        static gss_buffer_desc b;
        b = {cert.size(), const_cast<char*>(cert.data())};
        return &b;
    }
    static void release(gss_buffer_t) { ++freed; }
};
std::string Store::key, Store::cert;
int Store::stored = 0, Store::looked = 0, Store::freed = 0;
bool Store::answer = true;

TEST(ProtectCalls, WhereTheSignerCertificateComesFrom) {
    Env alice("alice.kdb");
    Env dave("dave.kdb");  // has never seen the signer
    Env bob("bob.kdb");    // holds the signer's certificate
    Bound pkiDave(dave);
    pyxzeph_signer_cert_callback_t callbacks = {&Store::store, &Store::lookup, &Store::release};
    ASSERT_EQ(pyxzeph_set_signer_cert_callback(dave.handle(), &callbacks), 0u);
    std::string withCerts = protect(alice, 1, 0, 0, "carried", nullptr).token;
    std::string without = protect(alice, 8, 0, 0, "looked up", nullptr).token;

    Parsed p = parse(pkiDave.builder, withCerts);
    ASSERT_EQ(p.signers.size(), 1u);
    EXPECT_EQ(p.signers[0].substr(0, 20), "retreived from cert\n");
    EXPECT_EQ(Store::stored, 1);
    EXPECT_EQ(Store::looked, 0);

    p = parse(pkiDave.builder, without);
    ASSERT_EQ(p.signers.size(), 1u);
    EXPECT_EQ(p.signers[0].substr(0, 21), "retreived from cache\n");
    EXPECT_EQ(Store::looked, 1);
    EXPECT_EQ(Store::freed, 1);
    EXPECT_EQ(Store::stored, 1);

    // The callback without an answer, and then the database of the environment.
    Store::answer = false;
    EXPECT_EQ(parse(pkiDave.builder, without).status, 19u);
    Store::answer = true;
    Bound pkiBob(bob);
    p = parse(pkiBob.builder, without);
    ASSERT_EQ(p.signers.size(), 1u);
    EXPECT_EQ(p.signers[0].substr(0, 19), "retreived from kdb\n");
    Outcome u = unprotect(bob, without);
    EXPECT_EQ(u.major, GSS_S_COMPLETE);
    EXPECT_EQ(u.data, "looked up");
}

TEST(ProtectCalls, TargetsOneOfThemMissing) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    const std::vector<std::string> targets = {"second", "nobody"};
    Outcome o = protect(alice, 2, 0, 0xF00, "targeted", &targets);
    ASSERT_EQ(o.major, GSS_S_COMPLETE) << o.minor;
    ASSERT_EQ(o.badTargets.size(), 1u);
    EXPECT_EQ(o.badTargets[0].first, "nobody");
    EXPECT_EQ(o.badTargets[0].second, 1u);
    EXPECT_EQ(unprotect(bob, o.token).data, "targeted");
    o = protectPieces(alice, 2, 0, 0xF00, {"targeted"}, &targets);
    ASSERT_EQ(o.major, GSS_S_COMPLETE) << o.minor;
    ASSERT_EQ(o.badTargets.size(), 1u);
    EXPECT_EQ(o.badTargets[0].first, "nobody");
}

TEST(UnprotectCalls, TwoSignersAndServices) {
    Pki7& pki = Pki7::get();
    Env bob("bob.kdb");
    pki.write("two.bin", "two signers");
    pki.sh("openssl cms -sign -binary -nodetach -md sha1 -outform DER -signer signer.pem -inkey "
           "signer.key -signer second.pem -inkey second.key -in two.bin -out two.der");
    Outcome u = unprotect(bob, pki.read("two.der"));
    EXPECT_EQ(u.major, GSS_S_COMPLETE);
    EXPECT_EQ(u.minor, 34u);
    EXPECT_EQ(u.originator, "/CN=P7 Signer/O=P7");
    EXPECT_EQ(u.data, "two signers");

    Env alice("alice.kdb");
    Env noDecrypt("bob.kdb", {ZEPH_OID_SERVICE_VERIFY});
    Env noVerify("bob.kdb", {ZEPH_OID_SERVICE_DECRYPT});
    std::string enveloped = protect(alice, 2, 0, 0xF00, "x", &kToSecond).token;
    std::string signedOnly = protect(alice, 1, 0, 0, "x", nullptr).token;
    EXPECT_EQ(unprotect(noDecrypt, enveloped).minor, 42u);
    EXPECT_EQ(unprotect(noVerify, signedOnly).minor, 41u);
    EXPECT_EQ(unprotect(noVerify, enveloped).major, GSS_S_COMPLETE);
    // A flipped content byte leaves no signer, so no digest algorithm either.
    std::string flipped = signedOnly;
    flipped[flipped.find('x')] = 'y';
    u = unprotect(bob, flipped);
    EXPECT_EQ(u.major, GSS_S_FAILURE);
    EXPECT_EQ(u.minor, 37u);
    EXPECT_TRUE(u.data.empty());
    // Not a message.
    u = unprotect(bob, "garbage");
    EXPECT_EQ(u.minor, 44u);
}

TEST(UnprotectCalls, EveryPiduField) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    const std::time_t when = valtest::kNow + 3723;  // 01:02:03
    fixClock(when);
    std::string t = protect(alice, 3, 0x200, 0x200, "fields", &kToSecond).token;
    fixClock(0);
    OM_uint32 minor = 0;
    pyxzeph_pidu_information_t pidu = idup_se_alloc_pidu_information(&minor);
    ASSERT_NE(pidu, nullptr);
    EXPECT_EQ(pidu->options->operation, 0u);
    EXPECT_EQ(pidu->originator->length, 0u);
    EXPECT_EQ(pidu->originator->value, nullptr);
    EXPECT_EQ(pidu->options->extra->value, nullptr);
    gss_buffer_desc in = {t.size(), const_cast<char*>(t.data())};
    gss_buffer_desc data = {0, nullptr};
    ASSERT_EQ(idup_se_singlebuffer_unprotect(bob.handle(), &in, nullptr, &minor, &data, pidu),
              GSS_S_COMPLETE);
    EXPECT_EQ(std::string(static_cast<char*>(data.value), data.length), "fields");
    EXPECT_EQ(pidu->options->operation, 3u);
    EXPECT_EQ(pidu->options->sign_qop, 0x200u);
    EXPECT_EQ(pidu->options->conf_qop, 0x200u);
    EXPECT_EQ(pidu->options->extra->length, 0u);
    EXPECT_STREQ(static_cast<char*>(pidu->originator->value), "/CN=P7 Signer/O=P7");
    std::tm utc{};
    gmtime_r(&when, &utc);
    EXPECT_EQ(pidu->time.tm_hour, utc.tm_hour);
    EXPECT_EQ(pidu->time.tm_min, 2);
    EXPECT_EQ(pidu->time.tm_sec, 3);
    EXPECT_EQ(pidu->time.tm_year, utc.tm_year);
    EXPECT_EQ(pidu->time.tm_yday, utc.tm_yday);
    gss_release_buffer(&minor, &data);
    EXPECT_EQ(idup_se_release_pidu_information(&minor, &pidu), GSS_S_COMPLETE);
    EXPECT_EQ(pidu, nullptr);
    EXPECT_EQ(idup_se_release_pidu_information(&minor, &pidu), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    pyxzeph_protect_options_t options = nullptr;
    EXPECT_EQ(idup_se_release_protect_options(&minor, &options), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    pyxzeph_target_info_t targets = idup_alloc_target_info(&minor);
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->names->count, 0u);
    EXPECT_EQ(targets->bad_targets, nullptr);
    EXPECT_EQ(idup_release_target_info(&minor, &targets), GSS_S_COMPLETE);
    EXPECT_EQ(targets, nullptr);
    EXPECT_EQ(idup_release_target_info(&minor, &targets), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
}

}  // namespace
