// Many threads on one container, and a process that ends with handles live.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "idup_keyrings.h"
#include "testsupport.h"

using namespace idupkeys;

namespace {

TEST(Threads, SixteenThreadsOnOneContainer) {
    Creds creds("keys.kdb");
    ASSERT_NE(creds.handle, nullptr);
    std::atomic<int> failures{0};
    auto work = [&](int round) {
        for (int i = 0; i < 3; ++i) {
            OM_uint32 cred = 0, env = 0, minor = 0;
            if (creds.acquire(round % 2 ? "\nsigner" : nullptr, 0x78, &cred, &minor) !=
                GSS_S_COMPLETE) {
                ++failures;
                continue;
            }
            gss_OID_set supported = nullptr;
            gss_create_empty_oid_set(&minor, &supported);
            if (establishEnv(cred, nullptr, &env, &minor, supported) != GSS_S_COMPLETE)
                ++failures;
            gss_OID mech = nullptr, mechCopy = nullptr;
            OM_uint32 when = 0;
            gss_OID_set services = nullptr;
            if (idup_inquire_env(env, &minor, &mech, &mechCopy, &when, &services) !=
                GSS_S_COMPLETE)
                ++failures;
            gss_release_oid_set(&minor, &services);
            gss_buffer_t dn = nullptr;
            if (convert_name_to_dn(&minor, cred, &dn) != GSS_S_COMPLETE)
                ++failures;
            gss_buffer_desc user = {0, nullptr};
            if (dn && convert_dn_to_user_name(&minor, env, dn, &user) != GSS_S_COMPLETE)
                ++failures;
            gss_release_buffer(&minor, &user);
            idup_release_buffer(&minor, &dn);
            if (idup_abolish_env(&env, &minor) != GSS_S_COMPLETE)
                ++failures;
            if (gss_release_cred(&minor, &cred) != GSS_S_COMPLETE)
                ++failures;
            gss_release_oid_set(&minor, &supported);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back(work, t);
    // A second container comes and goes beside them.
    {
        Creds other("kenc.kdb");
        EXPECT_NE(other.handle, nullptr);
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    OM_uint32 minor = 0;
    EXPECT_EQ(zeph_abolish_creds(&creds.handle, &minor), GSS_S_COMPLETE);
}

TEST(Threads, ProcessEndsWithHandlesLive) {
    std::string out;
    int rc = pyxtest::run(pyxtest::bin_dir() + "/zephexitprobe " +
                              Keyrings::get().path("keys.kdb") + " " + kPassword + " 2>&1",
                          &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("live"), std::string::npos) << out;
}

}  // namespace
