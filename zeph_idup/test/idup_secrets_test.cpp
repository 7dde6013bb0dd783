// The database password never stays behind in a freed block.
#include <gtest/gtest.h>

#include "heapwatch.h"
#include "idup_keyrings.h"

using namespace idupkeys;

namespace {

TEST(Secrets, NoFreedBlockHoldsThePassword) {
    // The databases are made before the watch starts.
    Keyrings::get();
    struct Case {
        const char* name;
        const char* password;
    } cases[] = {{"with the password", kPassword}, {"from the stash", nullptr}};
    for (const Case& c : cases) {
        tokentest::HeapWatch watch;
        {
            Creds creds("keys.kdb", c.password);
            ASSERT_NE(creds.handle, nullptr) << c.name;
            OM_uint32 cred = 0, minor = 0;
            ASSERT_EQ(creds.acquire("\nsigner\ndenc", 0x78, &cred, &minor), GSS_S_COMPLETE);
            gss_buffer_t dn = nullptr;
            ASSERT_EQ(convert_name_to_dn(&minor, cred, &dn), GSS_S_COMPLETE);
            idup_release_buffer(&minor, &dn);
            EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE);
        }
        std::vector<std::string> freed = watch.freed();
        EXPECT_FALSE(freed.empty()) << c.name;
        for (const std::string& block : freed)
            EXPECT_EQ(block.find(kPassword), std::string::npos) << c.name;
    }
}

}  // namespace
