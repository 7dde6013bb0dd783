// The text forms of names: parsing, printing, the RFC 2253 functions, and
// names made and printed by the openssl command.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "asncharstring.h"
#include "asnx500name.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "x500gen.h"
#include "x500testutil.h"

using x500test::bytes;
using x500test::der;
using x500test::describe;
using x500test::unhex;
using x500test::view;
using namespace std::string_literals;

namespace {

enum Syntax { OSF, RFC1779 };
enum Form { IA5, UTF8, BMP, UNIV };

// ASCII text widened to the form's units.
std::string widen(const std::string& text, Form form) {
    std::size_t unit = form == BMP ? 2 : form == UNIV ? 4 : 1;
    std::string out;
    for (char c : text) {
        out.append(unit - 1, '\0');
        out += c;
    }
    return out;
}

int parse(PYXASNx500Name& name, Form form, const std::string& text) {
    PYXASNCBuffer v = view(text);
    switch (form) {
        case IA5:
            return name.set_value_IA5(v);
        case UTF8:
            return name.set_value_UTF8(v);
        case BMP:
            return name.set_value_BMP(v);
        case UNIV:
            return name.set_value_Univ(v);
    }
    return -1;
}

int print(const PYXASNx500Name& name, Form form, PYXASNBuffer& out) {
    switch (form) {
        case IA5:
            return name.get_value_IA5(out);
        case UTF8:
            return name.get_value_UTF8(out);
        case BMP:
            return name.get_value_BMP(out);
        case UNIV:
            return name.get_value_Univ(out);
    }
    return -1;
}

}  // namespace

TEST(PYXASNx500Name, ParsesText) {
    struct Case {
        const char* name;
        Syntax syntax;
        std::string text;
        int rc;
        const char* rdns;  // describe() after a successful parse
    };
    const std::string cn = "{2.5.4.3=";
    const Case cases[] = {
        {"OSF", OSF, "/C=US/O=Org/CN=Name", 0,
         "{2.5.4.6=19'US'}{2.5.4.10=19'Org'}{2.5.4.3=19'Name'}"},
        {"OSF text under 1779", RFC1779, "/C=US/O=Org/CN=Name", ASN_X500_OID_SYNTAX_ERROR, ""},
        {"1779 reverses the RDNs", RFC1779, "CN=Name; O=Org; C=US", 0,
         "{2.5.4.6=19'US'}{2.5.4.10=19'Org'}{2.5.4.3=19'Name'}"},
        {"1779 multi-valued RDN", RFC1779, "CN=a+O=b", 0, "{2.5.4.3=19'a',2.5.4.10=19'b'}"},
        {"escaped separator", OSF, "CN=a\\,b", 0, "{2.5.4.3=19'a,b'}"},
        {"escaped separator under 1779", RFC1779, "CN=a\\,b", 0, "{2.5.4.3=19'a,b'}"},
        {"quoted separator", OSF, "CN=\"a,b\"", 0, "{2.5.4.3=19'a,b'}"},
        {"quoted RDN separator", OSF, "/CN=\"a/b\"/O=x", 0, "{2.5.4.3=19'a/b'}{2.5.4.10=19'x'}"},
        {"blank runs", OSF, "CN= a   b ", 0, "{2.5.4.3=19'a b'}"},
        {"quoted blanks are kept", OSF, "CN=\"a   b\"", 0, "{2.5.4.3=19'a   b'}"},
        {"quoted trailing blanks go too", OSF, "CN=\"a \"", 0, "{2.5.4.3=19'a'}"},
        {"unclosed quote", OSF, "CN=\"a b", 0, "{2.5.4.3=19'a b'}"},
        {"keywords are case-sensitive", OSF, "cn=x", ASN_X500_OID_SYNTAX_ERROR, ""},
        {"blank before the separator", OSF, "CN =x", ASN_X500_OID_SYNTAX_ERROR, ""},
        {"blank before a keyword", OSF, " CN=x", 0, "{2.5.4.3=19'x'}"},
        {"blank before a dotted type", OSF, " 2.5.4.3=x", ASN_X500_OID_SYNTAX_ERROR, ""},
        {"no value", OSF, "CN=", ASN_X500_NO_VALUE, ""},
        {"no separator", OSF, "CN", ASN_X500_NO_AVA_SEP, ""},
        {"empty type", OSF, "=x", ASN_X500_OID_SYNTAX_ERROR, ""},
        {"escape at the end", OSF, "CN=abc\\", ASN_VALUE_OVERFLOW, ""},
        {"hex form of a dotted type", OSF, "2.5.4.3=#0c03616263", 0, "{2.5.4.3=12'abc'}"},
        {"upper-case hex", OSF, "2.5.4.3=#0C03616263", 0, "{2.5.4.3=12'abc'}"},
        {"keyword never takes hex", OSF, "CN=#0c03616263", 0,
         "{2.5.4.3=20'\xA6"
         "0c03616263'}"},
        {"hex that is no element", OSF, "2.5.4.3=#0c0361", 0,
         "{2.5.4.3=20'\xA6"
         "0c0361'}"},
        {"hex with bytes after the element", OSF, "2.5.4.3=#0c03616263ff", 0,
         "{2.5.4.3=20'\xA6"
         "0c03616263ff'}"},
        {"odd hex", OSF, "2.5.4.3=#0c036", 0,
         "{2.5.4.3=20'\xA6"
         "0c036'}"},
        {"introducer alone", OSF, "2.5.4.3=#", 0, "{2.5.4.3=20'\xA6'}"},
        {"empty arc", OSF, "2..5=x", 0, "{2.0.5=19'x'}"},
        {"trailing arc separator", OSF, "2.5.=x", 0, "{2.5.0=19'x'}"},
        {"largest arc", OSF, "2.5.4294967295=x", 0, "{2.5.4294967295=19'x'}"},
        {"arc beyond 32 bits", OSF, "2.5.4294967296=x", ASN_X500_OID_SYNTAX_ERROR, ""},
        {"letters in a dotted type", OSF, "2.5.x=y", ASN_X500_OID_SYNTAX_ERROR, ""},
        {"every keyword", OSF, "C=a/O=a/OU=a/CN=a/L=a/ST=a/T=a/PC=a/MAIL=a/DC=a/STREET=a", 0,
         "{2.5.4.6=19'a'}{2.5.4.10=19'a'}{2.5.4.11=19'a'}{2.5.4.3=19'a'}{2.5.4.7=19'a'}"
         "{2.5.4.8=19'a'}{2.5.4.12=19'a'}{2.5.4.17=19'a'}{1.2.840.113549.1.9.1=19'a'}"
         "{0.9.2342.19200300.100.1.25=19'a'}{2.5.4.9=19'a'}"},
        {"no leading separator", OSF, "C=US/CN=x", 0, "{2.5.4.6=19'US'}{2.5.4.3=19'x'}"},
        {"empty RDN between", OSF, "/C=US//CN=x", 0, "{2.5.4.6=19'US'}{}{2.5.4.3=19'x'}"},
        {"second leading separator", OSF, "//CN=x", 0, "{}{2.5.4.3=19'x'}"},
        {"trailing separator", OSF, "/CN=x/", 0, "{2.5.4.3=19'x'}"},
        {"separator alone", OSF, "/", 0, ""},
        {"empty text", OSF, "", 0, ""},
        {"empty AVA", OSF, "/CN=a,,O=b", ASN_X500_NO_AVA_SEP, ""},
        {"escaped close quote ends the quoted section for cutting", OSF, "CN=\"a\\\"b,c\"",
         ASN_X500_NO_AVA_SEP, ""},
        {"escaped quote kept in a value", OSF, "CN=\"a\\\"b\"", 0, "{2.5.4.3=20'a\"b'}"},
        {"Teletex value", OSF, "/O=R&D", 0, "{2.5.4.10=20'R&D'}"},
        {"UTF-8 value", OSF, "/O=x~y", 0, "{2.5.4.10=12'x~y'}"},
    };
    for (const Case& c : cases) {
        PYXASNx500Name name;
        if (c.syntax == RFC1779)
            name.set_syntax_1779();
        EXPECT_EQ(c.rc, parse(name, IA5, c.text)) << c.name << ": " << c.text;
        EXPECT_EQ(c.rc == 0 ? std::string(c.rdns) : "", describe(name)) << c.name;
        EXPECT_TRUE(name.is_present()) << c.name;
    }
}

TEST(PYXASNx500Name, ParsesEveryForm) {
    struct Case {
        const char* name;
        Form form;
        std::string text;
        int rc;
        std::string rdns;
    };
    const Case cases[] = {
        {"UTF-8 value", UTF8, "/CN=\xC3\xA9", 0, "{2.5.4.3=12'\xC3\xA9'}"},
        {"UTF-8 hex", UTF8, "/2.5.4.3=#130161", 0, "{2.5.4.3=19'a'}"},
        {"BMP value", BMP, widen("/CN=ab", BMP), 0, "{2.5.4.3=30'\0a\0b'}"s},
        {"BMP accent", BMP, widen("/CN=", BMP) + std::string("\0\xE9", 2), 0,
         "{2.5.4.3=30'\0\xE9'}"s},
        {"BMP hex", BMP, widen("/2.5.4.3=#0c0161", BMP), 0, "{2.5.4.3=12'a'}"},
        {"BMP blanks and quotes", BMP, widen("/CN= \"a  b\" ", BMP), 0,
         "{2.5.4.3=30'\0a\0 \0 \0b'}"s},
        {"BMP type beyond IA5", BMP, widen("/", BMP) + "\x4E\x2D" + widen("=x", BMP),
         ASN_CANT_CONVERT, ""},
        {"BMP cut-short unit", BMP, widen("/CN=a", BMP) + std::string(1, '\0'), ASN_CANT_CONVERT,
         ""},
        {"Universal value", UNIV, widen("/CN=a", UNIV), 0, "{2.5.4.3=28'\0\0\0a'}"s},
        {"Universal hex", UNIV, widen("/2.5.4.3=#0c0161", UNIV), 0, "{2.5.4.3=12'a'}"},
        {"Universal cut-short unit", UNIV, widen("/CN=a", UNIV) + std::string(2, '\0'),
         ASN_CANT_CONVERT, ""},
    };
    for (const Case& c : cases) {
        PYXASNx500Name name;
        EXPECT_EQ(c.rc, parse(name, c.form, c.text)) << c.name;
        EXPECT_EQ(c.rc == 0 ? c.rdns : "", describe(name)) << c.name;
    }
}

TEST(PYXASNx500Name, FailedParseLeavesTheNameEmpty) {
    PYXASNx500Name name;
    ASSERT_EQ(0, name.set_value_IA5(view(std::string("/C=US/CN=x"))));
    EXPECT_EQ(ASN_X500_NO_AVA_SEP, name.set_value_IA5(view(std::string("/C=US/O=a/CN"))));
    EXPECT_EQ(0u, name.get_child_count());
    EXPECT_EQ("30 00", pyxtest::hex(der(name)));

    PYXASNRDN rdn;
    ASSERT_EQ(0, rdn.set_value_IA5(view(std::string("CN=a,O=b"))));
    EXPECT_EQ(ASN_X500_NO_VALUE, rdn.set_value_IA5(view(std::string("CN=a,O="))));
    EXPECT_EQ(0u, rdn.get_child_count());
}

TEST(PYXASNx500Name, HostCharacters) {
    PYXASNx500Name name;
    ASSERT_EQ(0, name.set_value_C("/CN=caf\xE9", '?'));
    EXPECT_EQ("{2.5.4.3=19'caf?'}", describe(name));
    ASSERT_EQ(0, name.set_value_C("/CN=caf\xE9", '\xE9'));
    EXPECT_EQ("{2.5.4.3=20'caf\xC8y'}", describe(name))
        << "a substitute without a mapping is 0xFF, which T.61 holds as y with diaeresis";
}

TEST(PYXASNx500Name, PrintsText) {
    struct Case {
        const char* name;
        std::string der;
        Syntax syntax;
        Form form;
        int rc;
        std::string text;
    };
    auto rdn = [](const std::string& type, unsigned char tag, const std::string& value) {
        std::string v = std::string(1, static_cast<char>(tag)) +
                        std::string(1, static_cast<char>(value.size())) + value;
        std::string a = unhex(type) + v;
        a = "\x30" + std::string(1, static_cast<char>(a.size())) + a;
        return "\x31" + std::string(1, static_cast<char>(a.size())) + a;
    };
    auto name = [](const std::string& rdns) {
        return "\x30" + std::string(1, static_cast<char>(rdns.size())) + rdns;
    };
    const std::string C = "06 03 55 04 06", O = "06 03 55 04 0A", CN = "06 03 55 04 03";
    const std::string three =
        name(rdn(C, 0x13, "US") + rdn(O, 0x0C, "Org") + rdn(CN, 0x13, "Name"));
    const Case cases[] = {
        {"OSF", three, OSF, IA5, 0, "/C=US/O=Org/CN=Name"},
        {"1779", three, RFC1779, IA5, 0, "CN=Name;O=Org;C=US"},
        {"no RDNs", name(""), OSF, IA5, 0, "/"},
        {"no RDNs under 1779", name(""), RFC1779, IA5, 0, ";"},
        {"empty RDN", name(rdn(C, 0x13, "US") + "\x31\x00"s), OSF, IA5, 0, std::string("/C=US/")},
        {"INTEGER value in hex", name(rdn(CN, 0x02, "\x05")), OSF, IA5, 0, "/CN=#020105"},
        {"visible value in hex", name(rdn(CN, 0x1A, "a")), OSF, IA5, 0, "/CN=#1a0161"},
        {"unknown type dotted", name(rdn("06 03 2A 03 04", 0x13, "x")), OSF, IA5, 0, "/1.2.3.4=x"},
        {"keywords",
         name(rdn("06 03 55 04 0C", 0x13, "t") + rdn("06 03 55 04 11", 0x13, "p") +
              rdn("06 09 2A 86 48 86 F7 0D 01 09 01", 0x16, "m") +
              rdn("06 0A 09 92 26 89 93 F2 2C 64 01 19", 0x16, "d") +
              rdn("06 03 55 04 09", 0x13, "s")),
         OSF, IA5, 0, "/T=t/PC=p/MAIL=m/DC=d/STREET=s"},
        {"separators inside values are not escaped", name(rdn(CN, 0x13, "a,b/c")), OSF, IA5, 0,
         "/CN=a,b/c"},
        {"UTF-8 value in IA5", name(rdn(CN, 0x0C, "\xC3\xA9")), OSF, IA5, 0, "/CN=\xE9"},
        {"UTF-8 value in UTF-8", name(rdn(CN, 0x0C, "\xC3\xA9")), OSF, UTF8, 0, "/CN=\xC3\xA9"},
        {"T.61 value in UTF-8", name(rdn(CN, 0x14, "\xC2\x65")), OSF, UTF8, 0, "/CN=\xC3\xA9"},
        {"beyond Latin-1 in IA5", name(rdn(CN, 0x0C, "\xE4\xB8\xAD")), OSF, IA5, ASN_CANT_CONVERT,
         ""},
        {"BMP form", name(rdn(CN, 0x13, "a")), OSF, BMP, 0, widen("/CN=a", BMP)},
        {"BMP form hex", name(rdn(CN, 0x02, "\x05")), OSF, BMP, 0, widen("/CN=#020105", BMP)},
        {"Universal form", name(rdn(CN, 0x1E, std::string("\x4E\x2D", 2))), OSF, UNIV, 0,
         widen("/CN=", UNIV) + std::string("\0\0\x4E\x2D", 4)},
    };
    for (const Case& c : cases) {
        PYXASNx500Name n;
        ASSERT_EQ(0, x500test::read(n, c.der)) << c.name << ": " << pyxtest::hex(c.der);
        if (c.syntax == RFC1779)
            n.set_syntax_1779();
        PYXASNBuffer out;
        out.append("kept");
        EXPECT_EQ(c.rc, print(n, c.form, out)) << c.name;
        EXPECT_EQ(pyxtest::hex("kept" + c.text), pyxtest::hex(bytes(out))) << c.name;
    }

    PYXASNx500Name absent;
    EXPECT_NE(0, x500test::read(absent, unhex("04 00")));
    PYXASNBuffer out;
    EXPECT_EQ(ASN_VALUE_NOT_SET, absent.get_value_IA5(out));
}

TEST(PYXASNx500Name, ParsedTextPrintsBack) {
    const char* texts[] = {"/C=US/O=Org/CN=Name", "/CN=a,O=b/OU=c", "/2.5.4.99=x", "/O=R&D/CN=x~y"};
    for (const char* t : texts) {
        PYXASNx500Name name;
        ASSERT_EQ(0, name.set_value_IA5(view(t))) << t;
        PYXASNBuffer out;
        ASSERT_EQ(0, name.get_value_IA5(out)) << t;
        EXPECT_EQ(t, bytes(out));
    }
}

// A name printed once and then changed, in itself or below it, prints what
// the same name changed before any print does.
TEST(PYXASNx500Name, ANameChangedAfterAPrintPrintsAsNew) {
    struct Case {
        const char* what;
        void (*change)(PYXASNx500Name&);
    };
    const Case cases[] = {
        {"nothing", [](PYXASNx500Name&) {}},
        {"RDN separator", [](PYXASNx500Name& n) { n.set_rdn_separator('|'); }},
        {"syntax", [](PYXASNx500Name& n) { n.set_syntax_1779(); }},
        {"order", [](PYXASNx500Name& n) { n.set_rdn_bigendian(false); }},
        {"leading separator", [](PYXASNx500Name& n) { n.set_leading_rdn_separator(false); }},
        {"AVA separator of an RDN", [](PYXASNx500Name& n) { n.get_child(1)->set_ava_separator('&'); }},
        {"separator of an AVA",
         [](PYXASNx500Name& n) { n.get_child(2)->get_child(0)->set_attr_value_separator(':'); }},
        {"value of an AVA",
         [](PYXASNx500Name& n) { n.get_child(2)->get_child(0)->set_value_IA5(view("CN=Other")); }},
        {"an RDN more", [](PYXASNx500Name& n) { n.add_child()->set_value_IA5(view("OU=Unit")); }},
        {"text again", [](PYXASNx500Name& n) { n.set_value_IA5(view("/C=GB/O=Other")); }},
    };
    const char* text = "/C=US/O=Org+OU=Unit/CN=Name/2.5.4.99=#04024869";
    for (const Case& c : cases) {
        PYXASNx500Name printed, fresh;
        ASSERT_EQ(0, printed.set_value_IA5(view(text))) << c.what;
        ASSERT_EQ(0, fresh.set_value_IA5(view(text))) << c.what;
        PYXASNBuffer first;
        ASSERT_EQ(0, printed.get_value_IA5(first)) << c.what;
        c.change(printed);
        c.change(fresh);
        PYXASNBuffer expected;
        int rc = fresh.get_value_IA5(expected);
        for (int round = 0; round < 2; ++round) {
            PYXASNBuffer out;
            out.append("kept");
            EXPECT_EQ(rc, printed.get_value_IA5(out)) << c.what;
            EXPECT_EQ("kept" + bytes(expected), bytes(out)) << c.what << ", print " << round;
        }
    }
}

TEST(PYXASNUtility, RFC2253Names) {
    PYXASNx500Name name;
    PYXBuffer text(PYXString("1.3.6.1.4.1.1466.0=#04024869,O=Test,C=GB"));
    PYXASNUtility::setRFC2253IA5Name(name, text, false);
    EXPECT_EQ("{2.5.4.6=19'GB'}{2.5.4.10=19'Test'}{1.3.6.1.4.1.1466.0=4'Hi'}", describe(name));
    EXPECT_EQ("1.3.6.1.4.1.1466.0=#04024869,O=Test,C=GB",
              std::string(PYXASNUtility::getRFC2253String(name, false).c_str()));
    EXPECT_EQ("C=GB,O=Test,1.3.6.1.4.1.1466.0=#04024869",
              std::string(PYXASNUtility::getRFC2253String(name, true).c_str()));

    PYXASNUtility::setRFC2253CName(name, PYXString("CN=Name+OU=Unit,O=Org"), false);
    EXPECT_EQ("{2.5.4.10=19'Org'}{2.5.4.3=19'Name',2.5.4.11=19'Unit'}", describe(name));
    EXPECT_EQ("CN=Name+OU=Unit,O=Org",
              std::string(PYXASNUtility::getRFC2253String(name, false).c_str()));

    PYXASNUtility::setRFC2253UTF8Name(name, PYXBuffer(PYXString("CN=\xC3\xA9,O=a\\,b")), false);
    EXPECT_EQ("{2.5.4.10=12'a,b'}{2.5.4.3=12'\xC3\xA9'}", describe(name));
    EXPECT_EQ("CN=\\c3\\a9,O=a,b",
              std::string(PYXASNUtility::getRFC2253String(name, false).c_str()))
        << "only bytes from 0x80 are escaped";

    std::string bmp = widen("CN=a,C=US", BMP);
    PYXASNUtility::setRFC2253BMPName(name,
                                     PYXBuffer(static_cast<unsigned>(bmp.size()),
                                               reinterpret_cast<const unsigned char*>(bmp.data())),
                                     true);
    EXPECT_EQ("{2.5.4.3=30'\0a'}{2.5.4.6=30'\0U\0S'}"s, describe(name));
    std::string univ = widen("CN=a", UNIV);
    PYXASNUtility::setRFC2253UnivName(
        name,
        PYXBuffer(static_cast<unsigned>(univ.size()),
                  reinterpret_cast<const unsigned char*>(univ.data())),
        false);
    EXPECT_EQ("{2.5.4.3=28'\0\0\0a'}"s, describe(name));

    PYXASNx500Name empty;
    EXPECT_EQ(",", std::string(PYXASNUtility::getRFC2253String(empty, false).c_str()));
}

TEST(PYXASNUtility, RFC2253Failures) {
    PYXASNx500Name name;
    try {
        PYXASNUtility::setRFC2253IA5Name(name, PYXBuffer(PYXString("CN=a,cn=b")), false);
        ADD_FAILURE() << "a lower-case keyword parses";
    } catch (const PYXASNException& e) {
        EXPECT_EQ(ASN_X500_OID_SYNTAX_ERROR, e.getError());
        EXPECT_EQ("pyxasnutility", std::string(e.getFile().c_str()));
        EXPECT_EQ(319, e.getLine());
        EXPECT_EQ(0u, e.getMessage().length());
    }
    EXPECT_EQ(0u, name.get_child_count()) << "nothing half parsed stays";

    std::string text = "CN=a";
    PYXASNCBuffer v = view(text);
    try {
        PYXASNUtility::setRFC2253Name(name, v, static_cast<PYXASNStrRepType>(5), false);
        ADD_FAILURE() << "form 5 accepted";
    } catch (const PYXASNException&) {
        ADD_FAILURE() << "an argument error, not an ASN.1 one";
    } catch (const PYXException& e) {
        EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError());
        EXPECT_EQ(315, e.getLine());
    }

    // Host characters: all of the text, a zero byte included.
    PYXASNUtility::setRFC2253CName(name, PYXString("CN=a\0b\xE9", 7), false);
    EXPECT_EQ("{2.5.4.3=20'a\0b?'}"s, describe(name));
    PYXString back = PYXASNUtility::getRFC2253String(name, false);
    EXPECT_EQ("CN=a\0b?"s, std::string(back.data(), back.length()));

    PYXASNx500Name absent;
    x500test::read(absent, unhex("04 00"));
    try {
        PYXASNUtility::getRFC2253String(absent, false);
        ADD_FAILURE() << "an absent name printed";
    } catch (const PYXASNException& e) {
        EXPECT_EQ(ASN_VALUE_NOT_SET, e.getError());
    }
}

namespace {

// The subject of a DER certificate: the sixth element of the TBSCertificate
// when a version is present, else the fifth.
std::string subject_of(const std::string& cert) {
    PYXASNCBuffer in = view(cert);
    auto enter = [](PYXASNCBuffer& v) {
        std::uint32_t tag, constructed, cls, definite, length;
        pyxasn_GetType(&v.current, &v.remaining, &tag, &constructed, &cls);
        pyxasn_GetLength(&v.current, &v.remaining, &definite, &length);
        v.remaining = length;
    };
    auto skip = [](PYXASNCBuffer& v) {
        unsigned char* start = v.current;
        std::uint32_t tag, constructed, cls, definite, length;
        pyxasn_GetType(&v.current, &v.remaining, &tag, &constructed, &cls);
        pyxasn_GetLength(&v.current, &v.remaining, &definite, &length);
        v.current += length;
        v.remaining -= length;
        return std::string(reinterpret_cast<char*>(start), v.current - start);
    };
    enter(in);  // Certificate
    enter(in);  // TBSCertificate
    if (in.remaining && in.current[0] == 0xA0)
        skip(in);  // version
    skip(in);      // serialNumber
    skip(in);      // signature
    skip(in);      // issuer
    skip(in);      // validity
    return skip(in);
}

std::string after_subject(const std::string& line) {
    std::string t = line;
    if (t.rfind("subject=", 0) == 0)
        t = t.substr(8);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

}  // namespace

// Names made by the openssl command print as its compat (OSF) and RFC 2253
// name options print them, and compare equal to the same names parsed here.
TEST(PYXASNx500Name, AgreesWithOpenssl) {
    pyxtest::TempDir dir;
    const std::string key = dir.file("key.pem"), cert = dir.file("cert.der");
    ASSERT_EQ(0, pyxtest::run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
                              "-out " +
                              key + " 2>/dev/null"));
    struct Case {
        const char* subject;
        bool multi;
    };
    const Case cases[] = {
        {"/C=US/O=Org/CN=Name", false},
        {"/C=DE/ST=Bayern/L=Munich/O=Firma GmbH/OU=Dev/CN=host.example", false},
        {"/DC=com/DC=example/CN=x y", false},
        {"/CN=Name/O=Org/C=US", false},
        {"/O=Org/OU=Unit+CN=Name", true},
        {"/C=GB/L=Town/CN=a-b.c_d (e)", false},
    };
    for (const Case& c : cases) {
        std::string cmd = "openssl req -new -x509 -key " + key + " -subj '" + c.subject + "'" +
                          (c.multi ? " -multivalue-rdn" : "") + " -outform DER -out " + cert;
        ASSERT_EQ(0, pyxtest::run(cmd)) << cmd;
        std::string compat, rfc2253;
        ASSERT_EQ(0, pyxtest::run("openssl x509 -inform DER -in " + cert +
                                      " -noout -subject -nameopt compat",
                                  &compat));
        ASSERT_EQ(0, pyxtest::run("openssl x509 -inform DER -in " + cert +
                                      " -noout -subject -nameopt RFC2253",
                                  &rfc2253));
        PYXASNx500Name name;
        std::string subject = subject_of(pyxtest::read_file(cert));
        ASSERT_EQ(0, x500test::read(name, subject)) << c.subject;
        // openssl reverses the AVAs of an RDN too; we keep their stored order.
        if (!c.multi) {
            PYXASNBuffer out;
            ASSERT_EQ(0, name.get_value_IA5(out)) << c.subject;
            EXPECT_EQ(after_subject(compat), bytes(out)) << c.subject;
            EXPECT_EQ(after_subject(rfc2253),
                      std::string(PYXASNUtility::getRFC2253String(name, false).c_str()))
                << c.subject;
        }

        PYXASNx500Name parsed;
        ASSERT_EQ(0, parsed.set_value_IA5(view(c.multi ? std::string("/O=Org/CN=Name,OU=Unit")
                                                       : std::string(c.subject))));
        EXPECT_EQ(0, PYXASNx500Name::compare(parsed, name))
            << c.subject << ": openssl's strings are UTF8String, ours PrintableString";
        EXPECT_NE(der(parsed), subject);
    }
}

namespace {

// The prints as the rules give them, through the public string classes: the
// keyword or dotted type, the separator, and the value's text in the form or
// the hex of its DER. The names are fresh from DER, so they print with the
// OSF characters.
std::string reference_type(const PYXASNObjectID& type) {
    static const struct {
        const char* keyword;
        const char* dotted;
    } kKeywords[] = {{"C", "2.5.4.6"},
                     {"O", "2.5.4.10"},
                     {"OU", "2.5.4.11"},
                     {"CN", "2.5.4.3"},
                     {"L", "2.5.4.7"},
                     {"ST", "2.5.4.8"},
                     {"T", "2.5.4.12"},
                     {"PC", "2.5.4.17"},
                     {"MAIL", "1.2.840.113549.1.9.1"},
                     {"DC", "0.9.2342.19200300.100.1.25"},
                     {"STREET", "2.5.4.9"}};
    PYXASNBuffer dotted;
    type.display(dotted);
    for (const auto& k : kKeywords)
        if (bytes(dotted) == k.dotted)
            return k.keyword;
    return bytes(dotted);
}

std::string lower_hex(const std::string& s) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

int reference_value(const PYXASNAny& value, Form form, std::string& out) {
    PYXASNDirectoryString s;
    std::string element = der(value);
    if (x500test::read(s, element) != 0) {
        out += widen("#" + lower_hex(element), form);
        return 0;
    }
    PYXASNBuffer text;
    int r = form == IA5    ? s.get_value_IA5(text)
            : form == UTF8 ? s.get_value_UTF8(text)
            : form == BMP  ? s.get_value_BMP(text)
                           : s.get_value_Univ(text);
    if (r != 0)
        return ASN_CANT_CONVERT;
    out += bytes(text);
    return 0;
}

// With the characters of a fresh name, or those of the RFC 2253 functions.
int reference_print(const PYXASNx500Name& name, Form form, bool rfc2253, bool bigEndian,
                    std::string& out) {
    char rdnSeparator = rfc2253 ? ',' : '/', avaSeparator = rfc2253 ? '+' : ',';
    unsigned int n = name.get_child_count();
    if (n == 0) {
        out = widen(std::string(1, rdnSeparator), form);
        return 0;
    }
    for (unsigned int k = 0; k < n; ++k) {
        if (k != 0 || !rfc2253)
            out += widen(std::string(1, rdnSeparator), form);
        const PYXASNRDN* rdn = name.get_child(bigEndian ? k : n - 1 - k);
        for (unsigned int i = 0; i < rdn->get_child_count(); ++i) {
            const PYXASNAVA* ava = rdn->get_child(i);
            if (i != 0)
                out += widen(std::string(1, avaSeparator), form);
            out += widen(reference_type(ava->type) + "=", form);
            int r = reference_value(ava->value, form, out);
            if (r != 0)
                return r;
        }
    }
    return 0;
}

// What getRFC2253String gives: the text of a copy made through the DER, or
// the exception on the way, as "error <code> at <line>".
std::string reference_rfc2253(const PYXASNx500Name& name, bool bigEndian) {
    try {
        PYXASNx500Name copy;
        PYXASNUtility::setDEREncoding(PYXASNUtility::getDEREncoding(name).get(), copy);
        copy.set_rdn_bigendian(bigEndian);
        copy.set_leading_rdn_separator(false);
        copy.set_rdn_separator(',');
        copy.set_ava_separator('+');
        PYXASNBuffer utf8;
        int r = copy.get_value_UTF8(utf8);
        if (r != 0)
            return "error " + std::to_string(r) + " at 230";
        std::string out;
        for (unsigned char b : bytes(utf8))
            out += b < 0x80 ? std::string(1, static_cast<char>(b))
                            : "\\" + lower_hex(std::string(1, static_cast<char>(b)));
        return out;
    } catch (const PYXASNException& e) {
        return "error " + std::to_string(e.getError()) + " at " + std::to_string(e.getLine());
    }
}

std::string rfc2253(const PYXASNx500Name& name, bool bigEndian) {
    try {
        PYXString s = PYXASNUtility::getRFC2253String(name, bigEndian);
        return std::string(s.data(), s.length());
    } catch (const PYXASNException& e) {
        return "error " + std::to_string(e.getError()) + " at " + std::to_string(e.getLine());
    }
}

}  // namespace

// Generated names in every form, after text already in the buffer: the
// prints are those of the rules, and a failed print leaves the buffer as it
// was.
TEST(PYXASNx500Name, PrintsAgreeWithTheRules) {
    x500gen::Generator gen(7081);
    int failed = 0;
    for (int k = 0; k < 1500; ++k) {
        std::string d = x500gen::name_der(gen.name());
        PYXASNx500Name name;
        ASSERT_EQ(0, x500test::read(name, d)) << pyxtest::hex(d);
        std::string what = "name " + std::to_string(k) + ": " + pyxtest::hex(d);
        for (Form form : {IA5, UTF8, BMP, UNIV}) {
            std::string expected;
            int expectedResult = reference_print(name, form, false, true, expected);
            PYXASNBuffer out;
            out.append("xyz");
            int r = print(name, form, out);
            EXPECT_EQ(expectedResult, r) << what << " form " << form;
            EXPECT_EQ(r == 0 ? "xyz" + expected : "xyz", bytes(out)) << what << " form " << form;
            failed += r != 0;
        }
        for (bool bigEndian : {false, true})
            EXPECT_EQ(reference_rfc2253(name, bigEndian), rfc2253(name, bigEndian))
                << what << (bigEndian ? " in encoding order" : "");
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(failed, 50) << "some values have no form in some of the forms";
}

// Names that a copy through the DER would not hold as they are, or that do
// not encode: the RFC 2253 text or the exception is that of the copy.
TEST(PYXASNUtility, RFC2253TextOfUnusualNames) {
    struct Case {
        const char* name;
        void (*change)(PYXASNx500Name&, PYXASNObject& extra);
    };
    const Case cases[] = {
        {"as read", [](PYXASNx500Name&, PYXASNObject&) {}},
        {"an AVA with another tag",
         [](PYXASNx500Name& n, PYXASNObject&) { n.get_child(1)->get_child(0)->set_tag(17); }},
        {"an RDN with another class",
         [](PYXASNx500Name& n, PYXASNObject&) { n.get_child(0)->set_class(2); }},
        {"a type with another tag",
         [](PYXASNx500Name& n, PYXASNObject&) { n.get_child(0)->get_child(0)->type.set_tag(5); }},
        {"a name with another tag", [](PYXASNx500Name& n, PYXASNObject&) { n.set_tag(17); }},
        {"a type of two arcs",
         [](PYXASNx500Name& n, PYXASNObject&) {
             const std::uint32_t arcs[] = {2, 5};
             n.get_child(0)->get_child(0)->type.set_value(arcs, 2);
         }},
        {"an absent value",
         [](PYXASNx500Name& n, PYXASNObject&) { n.get_child(1)->get_child(0)->value.empty(); }},
        {"an optional empty RDN",
         [](PYXASNx500Name& n, PYXASNObject&) {
             PYXASNRDN* rdn = n.add_child();
             rdn->set_optional(true);
             rdn->set_empty_permitted(false);
         }},
        {"an empty RDN", [](PYXASNx500Name& n, PYXASNObject&) { n.add_child_before(); }},
        {"an AVA with a third member",
         [](PYXASNx500Name& n, PYXASNObject& extra) {
             n.get_child(0)->get_child(0)->register_child(&extra);
         }},
    };
    std::string d = unhex(
        "30 2C 31 0B 30 09 06 03 55 04 06 13 02 55 53 31 1D 30 0C 06 03 55 04 03 0C 05 63 "
        "3D C3 A9 2C 30 0D 06 03 55 04 0A 04 06 4F 72 67 2B 3D 23");
    for (const Case& c : cases) {
        PYXASNInteger extra;  // outlives the name it may be registered in
        extra.set_value(7);
        PYXASNx500Name name;
        ASSERT_EQ(0, x500test::read(name, d)) << c.name;
        c.change(name, extra);
        for (bool bigEndian : {false, true})
            EXPECT_EQ(reference_rfc2253(name, bigEndian), rfc2253(name, bigEndian)) << c.name;
    }
}
