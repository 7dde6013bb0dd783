// PYXNameState on its own: tables of (stored bases, name, expected).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxnamestate.h"

namespace {

std::string tlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    std::size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + content;
}

// GeneralName DER of the given form: "dns:", "mail:", "uri:", "ip:" (raw
// bytes given as a string), "dn:" (RFC 2253 text).
std::string nameDer(const std::string& spec) {
    std::size_t colon = spec.find(':');
    std::string form = spec.substr(0, colon);
    std::string v = spec.substr(colon + 1);
    if (form == "mail")
        return tlv(0x81, v);
    if (form == "dns")
        return tlv(0x82, v);
    if (form == "uri")
        return tlv(0x86, v);
    if (form == "ip")
        return tlv(0x87, v);
    if (form == "dn") {
        PYXASNx500Name name;
        PYXASNCBuffer text(reinterpret_cast<unsigned char*>(&v[0]),
                           static_cast<std::uint32_t>(v.size()));
        PYXASNUtility::setRFC2253Name(name, text, PYXASN_STRREP_IA5, false);
        PYXBuffer der = PYXASNUtility::getDEREncoding(name);
        return tlv(0xA4, std::string(reinterpret_cast<const char*>(der.get().current),
                                     der.get().remaining));
    }
    if (form == "other")  // otherName: type-id 1.2.3, value [0] NULL
        return tlv(0xA0, std::string("\x06\x02\x2a\x03\xa0\x02\x05\x00", 8));
    return "";
}

template <class T>
std::unique_ptr<T> decode(std::string der) {
    std::unique_ptr<T> out(new T());
    PYXASNCBuffer view(reinterpret_cast<unsigned char*>(&der[0]),
                       static_cast<std::uint32_t>(der.size()));
    PYXASNUtility::setDEREncoding(view, *out);
    return out;
}

std::unique_ptr<PYXASNGeneralName> gn(const std::string& spec) {
    return decode<PYXASNGeneralName>(nameDer(spec));
}

std::unique_ptr<PYXGeneralSubtrees> subtrees(const std::vector<std::string>& specs) {
    std::string body;
    for (const std::string& s : specs) body += tlv(0x30, nameDer(s));
    return decode<PYXGeneralSubtrees>(tlv(0x30, body));
}

std::string ip(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return "ip:" + s;
}

std::string ip6mapped(int a, int b, int c, int d) {
    std::string s(10, '\0');
    s += "\xff\xff";
    s += static_cast<char>(a);
    s += static_cast<char>(b);
    s += static_cast<char>(c);
    s += static_cast<char>(d);
    return "ip:" + s;
}

}  // namespace

TEST(PYXNameState, PermittedTable) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> steps;  // one intersectWith each
        std::string candidate;
        bool expected;
    };
    const std::string v6 = std::string(10, '\0') + "\xff\xff" + std::string("\x0a\0\0\0", 4) +
                           std::string(12, '\xff') + std::string("\xff\0\0\0", 4);
    const Case cases[] = {
        {"dns equal", {{"dns:example.com"}}, "dns:example.com", true},
        {"dns below", {{"dns:example.com"}}, "dns:host.example.com", true},
        {"dns two below", {{"dns:example.com"}}, "dns:a.b.example.com", true},
        {"dns case", {{"dns:example.com"}}, "dns:HOST.Example.COM", true},
        {"dns no dot", {{"dns:example.com"}}, "dns:hostexample.com", false},
        {"dns other", {{"dns:example.com"}}, "dns:other.org", false},
        {"dns leading dot equal", {{"dns:.example.com"}}, "dns:.example.com", true},
        {"dns leading dot", {{"dns:.example.com"}}, "dns:host.example.com", false},
        {"two bases of one extension",
         {{"dns:a.example.com", "dns:b.example.com"}},
         "dns:host.a.example.com",
         false},
        {"two bases, other form",
         {{"dns:a.example.com", "dns:b.example.com"}},
         "mail:x@y.org",
         true},
        {"two CAs narrow",
         {{"dns:example.com"}, {"dns:host.example.com"}},
         "dns:host.example.com",
         true},
        {"two CAs narrow, below",
         {{"dns:example.com"}, {"dns:host.example.com"}},
         "dns:a.host.example.com",
         true},
        {"two CAs narrow, the wider name",
         {{"dns:example.com"}, {"dns:host.example.com"}},
         "dns:example.com",
         false},
        {"two CAs narrow, outside",
         {{"dns:example.com"}, {"dns:host.example.com"}},
         "dns:other.org",
         false},
        {"two CAs disjoint", {{"dns:example.com"}, {"dns:other.org"}}, "dns:other.org", false},
        {"two CAs disjoint, rfc822",
         {{"dns:example.com"}, {"dns:other.org"}},
         "mail:a@b.net",
         true},
        {"bounded empty permits", {{}}, "dns:any.where", true},
        {"mailbox ignoring case", {{"mail:Joe@Example.com"}}, "mail:joe@EXAMPLE.COM", true},
        {"mailbox other", {{"mail:joe@example.com"}}, "mail:jim@example.com", false},
        {"mail domain", {{"mail:example.com"}}, "mail:a@example.com", true},
        {"mail domain below", {{"mail:example.com"}}, "mail:a@host.example.com", false},
        {"mail dot domain below", {{"mail:.example.com"}}, "mail:a@host.example.com", true},
        {"mail dot domain itself", {{"mail:.example.com"}}, "mail:a@example.com", false},
        {"mail at last", {{"mail:example.com"}}, "mail:example.com@", false},
        {"mail at first", {{"mail:example.com"}}, "mail:@example.com", false},
        {"mail no at", {{"mail:example.com"}}, "mail:example.com", false},
        {"uri host equal only", {{"uri:example.com"}}, "uri:http://HOST.Example.COM/x", false},
        {"uri host case", {{"uri:host.example.com"}}, "uri:http://HOST.Example.COM/x", true},
        {"uri dot pattern", {{"uri:.example.com"}}, "uri:http://HOST.Example.COM:80/x", true},
        {"uri no colon", {{"uri:host.example.com"}}, "uri:host.example.com", false},
        {"uri empty host", {{"uri:host.example.com"}}, "uri:file:///x", false},
        {"ip in", {{ip({10, 0, 0, 0, 255, 0, 0, 0})}}, ip({10, 1, 2, 3}), true},
        {"ip out", {{ip({10, 0, 0, 0, 255, 0, 0, 0})}}, ip({11, 0, 0, 1}), false},
        {"ipv4 against ipv6", {{"ip:" + v6}}, ip({10, 9, 9, 9}), true},
        {"ipv4 against ipv6, out", {{"ip:" + v6}}, ip({11, 9, 9, 9}), false},
        {"mapped ipv6 against ipv4",
         {{ip({10, 0, 0, 0, 255, 0, 0, 0})}},
         ip6mapped(10, 1, 2, 3),
         true},
        {"dn two RDNs", {{"dn:O=Example,C=US"}}, "dn:CN=Leaf,O=Example,C=US", true},
        {"dn equal", {{"dn:O=Example,C=US"}}, "dn:O=Example,C=US", true},
        {"dn one RDN", {{"dn:O=Example,C=US"}}, "dn:C=US", false},
        {"dn other", {{"dn:O=Example,C=US"}}, "dn:CN=Leaf,O=Other,C=US", false},
    };
    for (const Case& c : cases) {
        PYXNameState s(true);
        for (const auto& step : c.steps) s.intersectWith(*subtrees(step));
        EXPECT_FALSE(s.unboundedConstraints()) << c.name;
        EXPECT_EQ(c.expected, s.isPermitted(*gn(c.candidate))) << c.name;
    }
}

TEST(PYXNameState, ExcludedTable) {
    struct Case {
        const char* name;
        std::vector<std::string> bases;
        std::string candidate;
        bool expected;
    };
    const Case cases[] = {
        {"below", {"dns:bad.example.com"}, "dns:x.bad.example.com", true},
        {"itself", {"dns:bad.example.com"}, "dns:bad.example.com", true},
        {"beside", {"dns:bad.example.com"}, "dns:good.example.com", false},
        {"one of two", {"dns:a.org", "dns:b.org"}, "dns:x.b.org", true},
        {"other form", {"dns:bad.example.com"}, "mail:a@bad.example.com", false},
        {"empty", {}, "dns:x", false},
    };
    for (const Case& c : cases) {
        PYXNameState s(false);
        s.unionWith(*subtrees(c.bases));
        EXPECT_EQ(!c.bases.empty(), s.haveConstraints()) << c.name;
        EXPECT_EQ(c.expected, s.isExcluded(*gn(c.candidate))) << c.name;
    }
}

TEST(PYXNameState, UnionWith) {
    PYXNameState unbounded(true);
    unbounded.unionWith(*subtrees({"dns:example.com"}));
    EXPECT_TRUE(unbounded.unboundedConstraints());
    EXPECT_TRUE(unbounded.subtrees().names.empty());
    EXPECT_TRUE(unbounded.isPermitted(*gn("dns:other.org")));

    PYXNameState s(false);
    s.unionWith(*subtrees({"dns:example.com", "dns:EXAMPLE.com"}));
    s.unionWith(*subtrees({"dns:example.com", "mail:a.org"}));
    EXPECT_EQ(2u, s.subtrees().names.size());
    EXPECT_FALSE(s.unboundedConstraints());
}

TEST(PYXNameState, BadAddressSizes) {
    struct Case {
        std::string base;
        std::string candidate;
        const char* message;
    };
    const Case cases[] = {
        {ip({10, 0, 0, 0, 255, 0, 0, 0}), ip({10, 1, 2, 3, 4}),
         "IPAddress size must be 4 (IPv4) or 16 (IPv6)."},
        {ip({10, 0, 0, 0, 255, 0, 0}), ip({10, 1, 2, 3}),
         "IPAddress and mask size must be 8 (IPv4) or 32 (IPv6)."},
    };
    for (const Case& c : cases) {
        PYXNameState s(true);
        s.intersectWith(*subtrees({c.base}));
        try {
            s.isPermitted(*gn(c.candidate));
            ADD_FAILURE() << c.message;
        } catch (const PYXVALException& e) {
            EXPECT_EQ(PYX_ERR_INVALID_DATA, e.getError());
            EXPECT_STREQ(c.message, e.getMessage().c_str());
        }
        // A name of another form never reaches the address rule.
        EXPECT_TRUE(s.isPermitted(*gn("dns:x.org")));
    }
}

TEST(PYXNameState, UnsupportedFormIsRefused) {
    PYXNameState s(false);
    s.unionWith(*subtrees({"other:"}));
    try {
        s.isExcluded(*gn("other:"));
        ADD_FAILURE() << "matched";
    } catch (const PYXVALException& e) {
        EXPECT_EQ(PYX_ERR_NOT_SUPPORTED, e.getError());
        EXPECT_STREQ("Unknown PYXASNGeneralName constraint type.", e.getMessage().c_str());
    }
}

// Prepared sets are shared between states: a state takes one as it is, a
// later change copies it first, so the set and every other holder stay as
// they were; sets of either kind merge with one entry per base.
TEST(PYXNameState, PreparedSetsAreSharedAndNeverChanged) {
    std::unique_ptr<PYXGeneralSubtrees> list =
        subtrees({"dns:example.com", "dns:EXAMPLE.com", "mail:a.org"});
    std::shared_ptr<const PYXSubtreeSet> prepared = PYXNameState::prepare(*list);
    ASSERT_NE(nullptr, prepared);
    EXPECT_EQ(2u, prepared->names.size());

    PYXNameState excluded(false);
    excluded.unionWith(prepared);
    EXPECT_EQ(prepared.get(), &excluded.subtrees());
    PYXNameState other(false);
    other.unionWith(prepared);
    excluded.unionWith(*subtrees({"dns:b.org", "dns:example.com"}));
    excluded.unionWith(prepared);
    EXPECT_EQ(3u, excluded.size());
    EXPECT_TRUE(excluded.isExcluded(*gn("dns:x.b.org")));
    EXPECT_EQ(2u, prepared->names.size());
    EXPECT_EQ(2u, other.size());
    EXPECT_FALSE(other.isExcluded(*gn("dns:x.b.org")));
    EXPECT_TRUE(other.isExcluded(*gn("dns:x.example.com")));

    PYXNameState permitted(true);
    permitted.intersectWith(prepared);
    EXPECT_FALSE(permitted.unboundedConstraints());
    EXPECT_TRUE(permitted.isPermitted(*gn("dns:x.example.com")));
    EXPECT_FALSE(permitted.isPermitted(*gn("dns:x.other.com")));
    permitted.intersectWith(*subtrees({"dns:x.example.com"}));
    EXPECT_FALSE(permitted.isPermitted(*gn("dns:y.example.com")));
    EXPECT_EQ(2u, prepared->names.size());

    // Unbounded takes nothing in a union, a prepared set included.
    PYXNameState unbounded(true);
    unbounded.unionWith(prepared);
    EXPECT_TRUE(unbounded.unboundedConstraints());
    EXPECT_TRUE(unbounded.subtrees().names.empty());
}

TEST(PYXNameState, DirectoryNamesAsSubjects) {
    struct Case {
        const char* name;
        std::vector<std::string> permitted;
        std::vector<std::string> excluded;
        std::string subject;
        bool isPermitted;
        bool isExcluded;
    };
    const Case cases[] = {
        {"below both", {"dn:O=Example,C=US"}, {"dn:OU=Bad,O=Example,C=US"},
         "dn:CN=Leaf,OU=Bad,O=Example,C=US", true, true},
        {"permitted only", {"dn:O=Example,C=US"}, {"dn:OU=Bad,O=Example,C=US"},
         "dn:CN=Leaf,O=Example,C=US", true, false},
        {"outside", {"dn:O=Example,C=US"}, {}, "dn:CN=Leaf,O=Other,C=US", false, false},
        {"no directory bases", {"dns:example.com"}, {"dns:bad.example.com"},
         "dn:CN=Leaf,O=Other,C=US", true, false},
    };
    for (const Case& c : cases) {
        PYXNameState p(true), x(false);
        p.intersectWith(*subtrees(c.permitted));
        x.unionWith(*subtrees(c.excluded));
        std::unique_ptr<PYXASNGeneralName> subject = gn(c.subject);
        const PYXASNx500Name& dn = subject->directoryName.inner;
        EXPECT_EQ(c.isPermitted, p.isPermitted(dn)) << c.name;
        EXPECT_EQ(c.isPermitted, p.isPermitted(*subject)) << c.name;
        EXPECT_EQ(c.isExcluded, x.isExcluded(dn)) << c.name;
        EXPECT_EQ(c.isExcluded, x.isExcluded(*subject)) << c.name;
    }
}
