// Fake basic authentication's header text and the check against clients
// that send its credentials themselves.
#include "sslfakeauth.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace modsecure {
namespace {

std::string encode(const std::string& bytes) {
    std::string out(fake_base64_length(bytes.size()) + 1, '?');
    fake_base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &out[0]);
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    return out;
}

std::string reference(const std::string& bytes) {
    std::vector<unsigned char> out(bytes.size() * 2 + 8);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

std::string header(const std::string& dn, const std::string& password) {
    std::string scratch(dn.size() + 1 + password.size(), 'x');
    std::string out(fake_header_size(dn.c_str(), password.c_str()), '?');
    fake_header_write(dn.c_str(), password.c_str(), &scratch[0], &out[0]);
    EXPECT_EQ(scratch, std::string(scratch.size(), '\0')) << "the plain text is wiped";
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    return out;
}

TEST(SslFakeAuth, Base64IsTheStandardAlphabetWithPadding) {
    struct Case {
        const char* name;
        std::string plain;
        std::string coded;
    } cases[] = {
        {"empty", "", ""},
        {"one byte, two pads", "f", "Zg=="},
        {"two bytes, one pad", "fo", "Zm8="},
        {"three bytes", "foo", "Zm9v"},
        {"six bytes", "foobar", "Zm9vYmFy"},
        {"bytes above 127 are unsigned octets", "\xff\xfe\x80", "//6A"},
        {"a NUL byte", std::string("a\0b", 3), "YQBi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.plain), c.coded);
    }
    std::string every;
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    for (size_t n = 0; n <= every.size(); n += 37)
        EXPECT_EQ(encode(every.substr(0, n)), reference(every.substr(0, n))) << n;
}

TEST(SslFakeAuth, TheHeaderCarriesTheWholeNameAndPassword) {
    std::string dn200 = "CN=" + std::string(197, 'n');
    ASSERT_EQ(dn200.size(), 200u);
    struct Case {
        const char* name;
        std::string dn;
        std::string password;
    } cases[] = {
        {"a short name", "CN=Jane Doe,O=Widgets,C=GB", "kiltmoth"},
        {"a name of 200 characters", dn200, "kiltmoth"},
        {"another password", "CN=x", "otherword"},
        {"bytes above 127", "CN=J\xe9r\xf4me", "kiltmoth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string h = header(c.dn, c.password);
        EXPECT_EQ(h, "Basic " + reference(c.dn + ":" + c.password));
        EXPECT_EQ(h.find('\n'), std::string::npos);
    }
}

TEST(SslFakeAuth, ClientCredentialsWithTheFakePasswordAreFound) {
    const std::string dn = "CN=Jane Doe,O=Widgets";
    struct Case {
        const char* name;
        std::string authorization;
        bool carries;
    } cases[] = {
        {"the forged credentials", "Basic " + reference(dn + ":kiltmoth"), true},
        {"scheme without case, blanks between", "bAsIc \t " + reference(dn + ":kiltmoth"), true},
        {"text after the Base64 is not read", "Basic " + reference(dn + ":kiltmoth") + " junk",
         true},
        {"another password", "Basic " + reference(dn + ":secret"), false},
        {"the password with more after it", "Basic " + reference(dn + ":kiltmoth2"), false},
        {"the password before the first colon", "Basic " + reference("kiltmoth:x"), false},
        {"a colon in the user part", "Basic " + reference("CN=a:b:kiltmoth"), false},
        {"no colon", "Basic " + reference("kiltmoth"), false},
        {"a NUL ends the text as the stock reader sees it",
         "Basic " + reference(std::string("CN=a:kiltmoth\0x", 15)), true},
        {"another scheme", "Digest " + reference(dn + ":kiltmoth"), false},
        {"a longer scheme word", "Basicx " + reference(dn + ":kiltmoth"), false},
        {"the scheme alone", "Basic", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(basic_carries_password(c.authorization.c_str(), "kiltmoth"), c.carries);
    }
    EXPECT_FALSE(basic_carries_password(nullptr, "kiltmoth"));
}

}  // namespace
}  // namespace modsecure
