// Certificate-information elements against the openssl command's own views
// of the same certificate.
#include "certinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "pyxtlsapi.h"
#include "testsupport.h"
#include "tlstestutil.h"

namespace {

const char kSubject[] =
    "/C=GB/ST=Kent/L=Canterbury/O=Pyx Test/OU=Unit One/OU=Unit Two/postalCode=CT1 2AB"
    "/CN=www.pyx.test/emailAddress=admin@pyx.test";
const char kIssuer[] =
    "/C=FR/ST=Nord/L=Lille/O=Pyx Issuer/OU=Root Unit/OU=Second Unit/postalCode=59000"
    "/CN=Pyx Issuer CA/emailAddress=ca@pyx.test";

// The toolkit's RFC 2253 text names postalCode and emailAddress by its own
// short names; openssl spells them out.
std::string toolkitNames(std::string s) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"emailAddress=", "MAIL="},
                            {"postalCode=", "PC="}}) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at))
            s.replace(at, from.size(), to);
    }
    return s;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The values of each field of openssl's multiline view, in order.
std::multimap<std::string, std::string> multiline(const std::string& text) {
    std::multimap<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        std::size_t eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        out.emplace(key, line.substr(eq + 3));
    }
    return out;
}

class TLSCertInfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new pyxtest::TempDir;
        std::string d = dir->path();
        auto sh = [&](const std::string& c) {
            ASSERT_EQ(pyxtest::run("cd " + d + " && (" + c + ") >/dev/null 2>&1"), 0) << c;
        };
        sh(std::string("openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem "
                       "-days 30 -subj '") + kIssuer + "'");
        sh(std::string("openssl req -newkey rsa:1024 -nodes -keyout srv.key -out srv.csr -subj '") +
           kSubject + "'");
        sh("openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -set_serial 0x0102A0FF33 "
           "-days 30 -out srv.pem");
        sh("openssl x509 -in srv.pem -outform DER -out srv.der");
        std::string kdbmake = pyxtest::bin_dir() + "/kdbmake";
        sh(kdbmake + " keys.kdb pw1234 server:srv.pem:srv.key:d ca:ca.pem::t");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string openssl(const std::string& args) {
        std::string out;
        EXPECT_EQ(pyxtest::run("cd " + dir->path() + " && openssl x509 -in srv.pem " + args, &out),
                  0);
        return out;
    }
    static pyxtest::TempDir* dir;
};
pyxtest::TempDir* TLSCertInfoTest::dir = nullptr;

TEST_F(TLSCertInfoTest, LocalCertificateElements) {
    clearTLSVariables();
    pyx_env_handle env = 0;
    ASSERT_EQ(pyx_environment_open(&env), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(env, 201, dir->file("keys.kdb").c_str(), 0), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(env, 202, "pw1234", 0), 0);
    ASSERT_EQ(pyx_environment_init(env), 0);
    pyx_cert_info_element* elements = nullptr;
    int count = 0;
    ASSERT_EQ(pyx_attribute_get_cert_info(env, 701, &elements, &count), 0);
    ASSERT_GT(count, 0);
    EXPECT_EQ(pyx_attribute_get_cert_info(env, 700, &elements, &count), 701);
    pyx_cert_info_element* again = nullptr;
    int againCount = 0;
    ASSERT_EQ(pyx_attribute_get_cert_info(env, 701, &again, &againCount), 0);
    ASSERT_EQ(pyx_attribute_get_cert_info(env, 701, &elements, &count), 0);
    EXPECT_EQ(again, elements);  // built once
    std::multimap<int, std::string> got;
    for (int i = 0; i < count; ++i) {
        if (i) {
            EXPECT_LE(elements[i - 1].id, elements[i].id) << "id order at " << i;
        }
        got.emplace(elements[i].id, std::string(elements[i].value, elements[i].length));
        if (elements[i].id != 600 && elements[i].id != 617 && elements[i].id != 657) {
            EXPECT_EQ(elements[i].value[elements[i].length], '\0') << elements[i].id;
        }
    }
    auto values = [&](int id) {
        std::vector<std::string> v;
        auto r = got.equal_range(id);
        for (auto it = r.first; it != r.second; ++it)
            v.push_back(it->second);
        return v;
    };
    auto one = [&](int id) {
        std::vector<std::string> v = values(id);
        return v.size() == 1 ? v[0] : std::string("<") + std::to_string(v.size()) + " values>";
    };
    std::string der = pyxtest::read_file(dir->file("srv.der"));
    EXPECT_EQ(one(600), der);
    std::string b64;
    ASSERT_EQ(pyxtest::run("base64 -w0 " + dir->file("srv.der"), &b64), 0);
    EXPECT_EQ(one(601), trim(b64));
    std::string serial = trim(openssl("-noout -serial"));
    serial = serial.substr(serial.find('=') + 1);
    std::string joined;
    for (std::size_t i = 0; i < serial.size(); i += 2)
        joined += (i ? ":" : "") + serial.substr(i, 2);
    std::transform(joined.begin(), joined.end(), joined.begin(), ::tolower);
    EXPECT_EQ(one(602), joined);
    std::string subject = trim(openssl("-noout -subject -nameopt RFC2253"));
    EXPECT_EQ(one(616), toolkitNames(subject.substr(std::string("subject=").size())));
    std::string issuer = trim(openssl("-noout -issuer -nameopt RFC2253"));
    EXPECT_EQ(one(656), toolkitNames(issuer.substr(std::string("issuer=").size())));

    struct Case {
        const char* field;
        int subjectId;
        int issuerId;
    } cases[] = {
        {"commonName", 610, 650},       {"localityName", 611, 651},
        {"stateOrProvinceName", 612, 652}, {"countryName", 613, 653},
        {"organizationName", 614, 654}, {"organizationalUnitName", 615, 655},
        {"postalCode", 618, 658},       {"emailAddress", 619, 659},
    };
    auto subjectLines = multiline(openssl("-noout -subject -nameopt multiline"));
    auto issuerLines = multiline(openssl("-noout -issuer -nameopt multiline"));
    for (const Case& c : cases) {
        std::vector<std::string> expectS, expectI;
        for (auto r = subjectLines.equal_range(c.field); r.first != r.second; ++r.first)
            expectS.push_back(r.first->second);
        for (auto r = issuerLines.equal_range(c.field); r.first != r.second; ++r.first)
            expectI.push_back(r.first->second);
        EXPECT_EQ(values(c.subjectId), expectS) << c.field;
        EXPECT_EQ(values(c.issuerId), expectI) << c.field;
    }
    EXPECT_EQ(values(615).size(), 2u);
    EXPECT_EQ(values(617).size(), 1u);
    EXPECT_EQ(values(657).size(), 1u);
    pyx_environment_close(&env);
}

TEST(TLSCertInfoUnits, Conversions) {
    struct Case {
        const char* name;
        std::string in;
        std::string base64;
        std::string hex;
    } cases[] = {
        {"empty", "", "", ""},
        {"one", "\x01", "AQ==", "01"},
        {"two", std::string("\xff\x00", 2), "/wA=", "ff:00"},
        {"three", "abc", "YWJj", "61:62:63"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(certinfo::base64(c.in), c.base64) << c.name;
        EXPECT_EQ(certinfo::hexJoined(c.in), c.hex) << c.name;
    }
    struct Str {
        const char* name;
        std::string der;
        bool ok;
        std::string text;
    } strings[] = {
        {"printable", std::string("\x13\x02hi", 4), true, "hi"},
        {"utf8", std::string("\x0c\x02\xc3\xa9", 4), true, "\xc3\xa9"},
        {"bmp", std::string("\x1e\x02\x00\xe9", 4), true, "\xc3\xa9"},
        {"bmp odd", std::string("\x1e\x01\x00", 3), false, ""},
        {"universal", std::string("\x1c\x04\x00\x01\xf6\x00", 6), true, "\xf0\x9f\x98\x80"},
        {"universal above unicode", std::string("\x1c\x04\x00\x11\x00\x00", 6), false, ""},
        {"universal cut short", std::string("\x1c\x03\x00\x00\x41", 5), false, ""},
        {"long-form length", std::string("\x13\x81\x02hi", 5), true, "hi"},
        {"bytes after the element", std::string("\x13\x02hi!", 5), false, ""},
        {"length past end", std::string("\x13\x05hi", 4), false, ""},
        {"integer", std::string("\x02\x01\x05", 3), false, ""},
        {"truncated", std::string("\x13", 1), false, ""},
    };
    for (const Str& s : strings) {
        std::string text;
        EXPECT_EQ(certinfo::directoryString(s.der, text), s.ok) << s.name;
        if (s.ok) {
            EXPECT_EQ(text, s.text) << s.name;
        }
    }
    TLSCertInfo info;
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(info.build(junk, sizeof junk), 10);
    EXPECT_EQ(info.count(), 0);
    EXPECT_EQ(info.build(nullptr, 0), 10);
}

}  // namespace
