// Many threads protecting and unprotecting at once, on environments of one
// shared credential or of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "p7fixture.h"

using namespace p7test;

namespace {

TEST(Threads, SixteenThreadsOnOneCredential) {
    Pki7& pki = Pki7::get();
    std::string path = pki.path("carol.kdb");
    OM_uint32 minor = 0;
    gss_buffer_desc name = {path.size(), const_cast<char*>(path.c_str())};
    gss_buffer_desc pw = {std::strlen(kPassword), const_cast<char*>(kPassword)};
    gss_buffer_t container = nullptr;
    ASSERT_EQ(zeph_establish_creds(&name, &pw, ZEPHGetOID(ZEPH_OID_USER_NAME), &minor, &container),
              GSS_S_COMPLETE);
    std::uint32_t usage = 0x78;
    gss_buffer_desc u = {sizeof usage, &usage};
    gss_OID_set mechs = nullptr;
    gss_buffer_t actual = nullptr;
    OM_uint32 cred = 0, when = 0;
    ASSERT_EQ(idup_acquire_cred_with_auth(nullptr, container, ZEPH_INDEFINITE, nullptr, &u, &minor,
                                          &cred, &mechs, &actual, &when),
              GSS_S_COMPLETE);
    gss_release_oid_set(&minor, &mechs);
    const int kThreads = 16;
    std::vector<OM_uint32> envs(kThreads);
    for (OM_uint32& env : envs) {
        gss_OID_set supported = nullptr;
        gss_create_empty_oid_set(&minor, &supported);
        gss_OID mech = nullptr, mechCopy = nullptr;
        ASSERT_EQ(idup_establish_env(cred, nullptr, nullptr, nullptr, nullptr, &minor, &env, &mech,
                                     &mechCopy, &when, supported),
                  GSS_S_COMPLETE);
        gss_release_oid_set(&minor, &supported);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const OM_uint32 operations[] = {1, 2, 3, 6, 7};
            for (int i = 0; i < 6; ++i) {
                OM_uint32 op = operations[(t + i) % 5];
                std::string data = "thread " + std::to_string(t) + " round " + std::to_string(i);
                std::vector<std::string> self = {"signer"};
                const std::vector<std::string>* targets = op == 1 || op == 7 ? nullptr : &self;
                EnvRef env(envs[t], path);
                bool multi = i % 2 == 1;
                OM_uint32 conf = 0x100 * (i % 4), sign = op == 2 ? 0xF00 : 0;
                Outcome p = multi ? protectPieces(env, op, conf, sign, {data.substr(0, 3), data.substr(3)},
                                                  targets)
                                  : protect(env, op, conf, sign, data, targets);
                Outcome back;
                if (op == 7)
                    back = multi ? unprotectPieces(env, {data}, &p.token) : unprotect(env, data, &p.token);
                else
                    back = multi ? unprotectPieces(env, {p.token.substr(0, 7), p.token.substr(7)})
                                 : unprotect(env, p.token);
                if (p.major != GSS_S_COMPLETE || back.major != GSS_S_COMPLETE ||
                    (op != 7 && back.data != data) || back.operation != (op == 7 ? 7u : op))
                    ++failures;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    for (OM_uint32& env : envs)
        EXPECT_EQ(idup_abolish_env(&env, &minor), GSS_S_COMPLETE);
    EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE);
    EXPECT_EQ(zeph_abolish_creds(&container, &minor), GSS_S_COMPLETE);
}

TEST(Threads, SingleAndMultiBufferCallsToTheSameRecipientsOnOneEnvironment) {
    // An environment keeps one key transport object per recipient: its
    // single-buffer and multi-buffer calls may run at once, each has the
    // object alone while it encrypts, the other meanwhile makes its own.
    const int kPairs = 4;
    std::vector<std::unique_ptr<Env>> alice, bob;  // signer's key, second's key
    for (int i = 0; i < kPairs; ++i) {
        alice.push_back(std::make_unique<Env>("alice.kdb"));
        bob.push_back(std::make_unique<Env>("bob.kdb"));
    }
    const std::vector<std::vector<std::string>> targets = {
        {"signer"}, {"second", "signer"}, {"signer", "second"}, {"second"}};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kPairs; ++t) {
        threads.emplace_back([&, t] {
            const Env& from = *alice[t / 2];
            const Env& other = *bob[t / 2];
            bool multi = t % 2 == 1;
            for (int i = 0; i < 6; ++i) {
                const std::vector<std::string>& to = targets[(t + i) % targets.size()];
                std::string data = "thread " + std::to_string(t) + " round " + std::to_string(i);
                OM_uint32 op = i % 3 == 2 ? 3 : 2;
                Outcome p = multi ? protectPieces(from, op, 0, 0, {data.substr(0, 4), data.substr(4)},
                                                  &to)
                                  : protect(from, op, 0, 0, data, &to);
                auto opens = [&](const Env& env) {
                    Outcome u = multi ? unprotectPieces(env, {p.token.substr(0, 9), p.token.substr(9)})
                                      : unprotect(env, p.token);
                    return u.major == GSS_S_COMPLETE && u.data == data;
                };
                bool forSigner = to.size() > 1 || to[0] == "signer";
                bool forSecond = to.size() > 1 || to[0] == "second";
                if (p.major != GSS_S_COMPLETE || opens(from) != forSigner ||
                    opens(other) != forSecond)
                    ++failures;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
