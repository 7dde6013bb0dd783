// Name texts of items, items of openssl names, value and OID texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asncharstring.h"
#include "asnx509certificate.h"
#include "kmstrings.h"
#include "kmtestutil.h"
#include "pyxasnutility.h"
#include "testsupport.h"

namespace {

struct NameCase {
    const char* name;
    PYXKM_DNItem item;
    int rc;
    const char* text;
};

PYXKM_DNItem dn(const char* cn, const char* c, const char* o = nullptr, const char* ou = nullptr,
                const char* l = nullptr, const char* st = nullptr, const char* pc = nullptr) {
    PYXKM_DNItem item{};
    item.cn = const_cast<char*>(cn);
    item.c = const_cast<char*>(c);
    item.o = const_cast<char*>(o);
    item.ou = const_cast<char*>(ou);
    item.l = const_cast<char*>(l);
    item.st = const_cast<char*>(st);
    item.pc = const_cast<char*>(pc);
    return item;
}

TEST(KMNameText, ItemToNameText) {
    PYXKM_DNItem withOptional = dn("a", "US");
    withOptional.optional[0] = const_cast<char*>("mail@example.org");
    const NameCase cases[] = {
        {"blank common name with every other member", dn("   ", "US", "o", "u", "l", "s", "p"),
         90, nullptr},
        {"absent common name", dn(nullptr, "US"), 90, nullptr},
        {"empty common name", dn("", "US"), 90, nullptr},
        {"no country", dn("a", nullptr, "o"), 91, nullptr},
        {"blank country", dn("a", "  "), 91, nullptr},
        {"common name and country only", dn("a", "US"), 0, "CN=a/C=US"},
        {"every member in order", dn("n", "C", "o", "u", "l", "s", "p"), 0,
         "CN=n/OU=u/O=o/L=l/ST=s/PC=p/C=C"},
        {"blank members add nothing", dn("n", "C", " ", "", nullptr, "  "), 0, "CN=n/C=C"},
        {"optional values not used", withOptional, 0, "CN=a/C=US"},
        {"leading blank quoted", dn(" a", "US"), 0, "CN=\" a\"/C=US"},
        {"trailing blank quoted", dn("a ", "US"), 0, "CN=\"a \"/C=US"},
        {"inner blank not quoted", dn("Web Server", "US"), 0, "CN=Web Server/C=US"},
        {"tab not quoted", dn("a\tb", "US"), 0, "CN=a\tb/C=US"},
        {"equals sign", dn("a=b", "US"), 0, "CN=\"a=b\"/C=US"},
        {"number sign", dn("#1", "US"), 0, "CN=\"#1\"/C=US"},
        {"plus sign", dn("a+b", "US"), 0, "CN=\"a+b\"/C=US"},
        {"double quote kept unescaped", dn("a\"b", "US"), 0, "CN=\"a\"b\"/C=US"},
        {"less than", dn("a<b", "US"), 0, "CN=\"a<b\"/C=US"},
        {"greater than", dn("a>b", "US"), 0, "CN=\"a>b\"/C=US"},
        {"semicolon", dn("a;b", "US"), 0, "CN=\"a;b\"/C=US"},
        {"carriage return", dn("a\rb", "US"), 0, "CN=\"a\rb\"/C=US"},
        {"line feed", dn("a\nb", "US"), 0, "CN=\"a\nb\"/C=US"},
        {"the web server example", dn("Web Server", "US", "Acme, Inc"), 0,
         "CN=Web Server/O=\"Acme, Inc\"/C=US"},
    };
    for (const NameCase& c : cases) {
        char* text = reinterpret_cast<char*>(1);
        EXPECT_EQ(KMCMS_ConvertDNItemTo2253String(&c.item, &text), c.rc) << c.name;
        if (c.text) {
            EXPECT_STREQ(text, c.text) << c.name;
        } else {
            EXPECT_EQ(text, nullptr) << c.name;
        }
        if (c.rc == 0)
            PYXKM_Free(text);
    }
}

TEST(KMNameText, LongTextsAndNullArguments) {
    std::string fits(1023 - std::string("CN=/C=US").size(), 'x');
    std::string over = fits + "x";
    struct Case {
        const char* name;
        std::string cn;
        int rc;
    };
    const Case cases[] = {{"1023 characters", fits, 0}, {"1024 characters", over, 108}};
    for (const Case& c : cases) {
        PYXKM_DNItem item = dn(c.cn.c_str(), "US");
        char* text = nullptr;
        EXPECT_EQ(KMCMS_ConvertDNItemTo2253String(&item, &text), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(std::string(text).size(), 1023u) << c.name;
        } else {
            EXPECT_EQ(text, nullptr) << c.name;
        }
        PYXKM_Free(text);
    }
    char* text = nullptr;
    PYXKM_DNItem item = dn("a", "US");
    EXPECT_EQ(KMCMS_ConvertDNItemTo2253String(nullptr, &text), 58);
    EXPECT_EQ(KMCMS_ConvertDNItemTo2253String(&item, nullptr), 58);
    EXPECT_THROW(NeedQuoteCheck(nullptr, 1), PYXException);
    EXPECT_THROW(MakeRFC1485String("a", 1, nullptr), PYXException);
}

// Items of the subject names of openssl certificates.
class KMNameItems : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PYXKM_Init(), 0); }

    PYXKM_DNItem* subjectOf(const std::string& reqOptions) {
        std::string out;
        EXPECT_EQ(pyxtest::run("cd " + m_dir.path() +
                                   " && openssl req -x509 -newkey rsa:1024 -nodes -keyout k.pem"
                                   " -days 1 -outform DER -out c.der " +
                                   reqOptions + " 2>&1",
                               &out),
                  0)
            << out;
        std::string der = pyxtest::read_file(m_dir.file("c.der"));
        PYXASNx509Certificate certificate;
        PYXASNUtility::setDEREncoding(
            PYXASNCBuffer(reinterpret_cast<unsigned char*>(&der[0]),
                          static_cast<std::uint32_t>(der.size())),
            certificate);
        return KMCMS_GetDNFromAsnName(certificate.tbsCertificate.subject);
    }
    pyxtest::TempDir m_dir;
};

std::string orNull(const char* text) {
    return text ? text : "(null)";
}

TEST_F(KMNameItems, NamesFromOpenssl) {
    struct Case {
        const char* name;
        std::string options;
        const char* cn;
        const char* c;
        const char* o;
        const char* email;
    };
    const Case cases[] = {
        {"two common names in two RDNs", "-subj /CN=a/CN=b/C=US", "a, b", "US", nullptr, nullptr},
        {"two common names in one RDN", "-multivalue-rdn -subj /CN=a+CN=b", "a + b", nullptr,
         nullptr, nullptr},
        {"e-mail address", "-subj /CN=m/O=Org/emailAddress=m@example.org", "m", nullptr, "Org",
         "m@example.org"},
        {"UTF-8 value", "-utf8 -subj /CN=caf\xc3\xa9", "caf\xc3\xa9", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        PYXKM_DNItem* item = subjectOf(c.options);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(orNull(item->cn), orNull(c.cn)) << c.name;
        EXPECT_EQ(orNull(item->c), orNull(c.c)) << c.name;
        EXPECT_EQ(orNull(item->o), orNull(c.o)) << c.name;
        EXPECT_EQ(orNull(item->optional[0]), orNull(c.email)) << c.name;
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(item->optional[i], nullptr) << c.name;
        EXPECT_GT(item->derLen, 0u) << c.name;
        PYXKM_FreeDNItem(item);
    }
}

TEST_F(KMNameItems, BMPStringValueAsHexOfItsDER) {
    pyxtest::write_file(m_dir.file("bmp.cnf"),
                        "[req]\ndistinguished_name=dn\nprompt=no\nstring_mask=MASK:0x800\n"
                        "[dn]\nCN=AB\n");
    PYXKM_DNItem* item = subjectOf("-config bmp.cnf");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(orNull(item->cn), "1e0400410042");
    PYXKM_FreeDNItem(item);
}

TEST(KMValueText, PrintableValueEndsAtZeroByte) {
    PYXASNDirectoryString value;
    unsigned char bytes[] = {'a', 'b', 0, 'c'};
    ASSERT_EQ(value.set_value_printable(PYXASNCBuffer(bytes, 4)), 0);
    EXPECT_EQ(std::string(KMCMS_GetAsString(value).c_str()), "ab");
}

TEST(KMValueText, ObjectIdentifierTexts) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> arcs;
        const char* dotted;
    };
    const Case cases[] = {
        {"md5WithRSAEncryption", {1, 2, 840, 113549, 1, 1, 4}, "1.2.840.113549.1.1.4"},
        {"unregistered", {1, 2, 3, 4}, "1.2.3.4"},
    };
    for (const Case& c : cases) {
        PYXASNObjectID oid;
        ASSERT_EQ(oid.set_value(c.arcs.data(), static_cast<unsigned>(c.arcs.size())), 0);
        // The name the ASN.1 layer has registered, if it has one.
        PYXASNBuffer registered;
        std::string expectedName =
            oid.display_name(registered) == 0
                ? std::string(reinterpret_cast<char*>(registered.current), registered.remaining)
                : c.dotted;
        char* dotted = KMCMS_GetOIDString(oid);
        char* name = KMCMS_GetOIDNameString(oid);
        EXPECT_STREQ(dotted, c.dotted) << c.name;
        EXPECT_EQ(std::string(name), expectedName) << c.name;
        PYXKM_Free(dotted);
        PYXKM_Free(name);
    }
    PYXASNObjectID empty;
    EXPECT_THROW(KMCMS_GetOIDString(empty), PYXException);
}

TEST(KMValueText, CharacterSetsLeaveTextUnchanged) {
    char text[] = "abc";
    PYXKM_A2E(text, 3);
    EXPECT_STREQ(text, "abc");
    PYXKM_E2A(text, 3);
    EXPECT_STREQ(text, "abc");
    PYXKM_A2E(nullptr, 3);
}

}  // namespace
