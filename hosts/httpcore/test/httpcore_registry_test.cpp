// The configuration file of a service, kept in the registry.
#include <gtest/gtest.h>

#include <string>

#include "ap_registry.h"
#include "testsupport.h"

namespace {

TEST(ServiceConf, StoredFileComesBackAndASmallBufferIsRefused) {
    pyxtest::PlatformSandbox sandbox;
    const std::string file = "/opt/site/conf/httpd.conf";
    ASSERT_EQ(0, ap_registry_set_service_conf(file.c_str(), "SiteOne"));
    char buf[256];
    ASSERT_EQ(0, ap_registry_get_service_conf(nullptr, buf, sizeof buf, "SiteOne"));
    EXPECT_EQ(file, buf);
    // The text and its terminator must fit.
    char small[sizeof "/opt/site/conf/httpd.conf" - 1];
    EXPECT_EQ(-1, ap_registry_get_service_conf(nullptr, small, sizeof small, "SiteOne"));
    char exact[sizeof "/opt/site/conf/httpd.conf"];
    EXPECT_EQ(0, ap_registry_get_service_conf(nullptr, exact, sizeof exact, "SiteOne"));
    EXPECT_EQ(-1, ap_registry_get_service_conf(nullptr, buf, sizeof buf, "SiteTwo"));
    // A second store replaces the first.
    ASSERT_EQ(0, ap_registry_set_service_conf("/srv/other.conf", "SiteOne"));
    ASSERT_EQ(0, ap_registry_get_service_conf(nullptr, buf, sizeof buf, "SiteOne"));
    EXPECT_STREQ("/srv/other.conf", buf);
}

TEST(ServiceConf, NamesThatLeaveTheServiceKeyAreRefused) {
    pyxtest::PlatformSandbox sandbox;
    char buf[64];
    for (const char* name : {"", "a\\b", "../x"}) {
        EXPECT_EQ(-1, ap_registry_set_service_conf("/x.conf", name)) << name;
        EXPECT_EQ(-1, ap_registry_get_service_conf(nullptr, buf, sizeof buf, name)) << name;
    }
}

}  // namespace
