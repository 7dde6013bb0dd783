#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asnbuffer.h"
#include "asnkeyrecord.h"
#include "nametestutil.h"
#include "pyxtrace.h"
#include "pyxzephnames.h"
#include "testsupport.h"
#include "tracefile.h"

namespace {

using nametest::take;
using nametest::view;

gss_OID row(int i) {
    return ZEPHGetOID(i);
}

// Every label Read gives from the start, then the final status and cursor.
struct Labels {
    std::vector<std::string> labels;  // each with the NUL its length counts
    unsigned last = 0;
    std::uint32_t cursor = 0;
};

Labels read_all(PYXZEPHInternalName& n) {
    Labels out;
    std::uint32_t cursor = PYXZEPH_CURSOR_START;
    for (int guard = 0; guard < 16; ++guard) {
        gss_buffer_desc b = {0, nullptr};
        unsigned st = n.Read(&b, cursor);
        if (st != PYXZEPH_OK) {
            out.last = st;
            break;
        }
        out.labels.push_back(take(b));
        out.cursor = cursor;
    }
    return out;
}

TEST(InternalName, SetAndReadTexts) {
    using S = std::string;
    struct Case {
        const char* name;
        S value;
        gss_OID type;
        unsigned status;
        gss_OID storedType;
        S path;                     // with its NUL
        std::vector<S> labels;      // with their NULs
        S expanded;                 // chain texts
    } cases[] = {
        {"bare key database path", "keys.kdb", nullptr, 0, row(1), S("keys.kdb\0", 9), {},
         "keys.kdb"},
        {"path and two labels", "P\nA\nB", nullptr, 0, row(1), S("P\0", 2),
         {S("A\0", 2), S("B\0", 2)}, "P\nA|P\nB"},
        {"text ending in a line feed", "keys.kdb\nsigner\n", row(1), 0, row(1),
         S("keys.kdb\0", 9), {S("signer\0", 7)}, "keys.kdb\nsigner"},
        {"path and one line feed only", "keys.kdb\n", nullptr, 0, row(1), S("keys.kdb\0", 9), {},
         "keys.kdb"},
        {"value counting its own NUL", S("P\nA\0", 4), nullptr, 0, row(1), S("P\0", 2),
         {S("A\0", 2)}, "P\nA"},
        {"the anonymous marker", PYXZEPH_ANONYMOUS_NAME, nullptr, 0, row(6),
         S(PYXZEPH_ANONYMOUS_NAME) + S(1, '\0'), {}, PYXZEPH_ANONYMOUS_NAME},
        {"user-name type given by value", "P\nA", nullptr, 0, row(1), S("P\0", 2), {S("A\0", 2)},
         "P\nA"},
        {"exported-name type", "P\nA", row(0), 36, nullptr, "", {}, ""},
        {"a mechanism OID as type", "P\nA", row(7), 36, nullptr, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PYXZEPHInternalName n;
        gss_buffer_desc v = view(c.value);
        ASSERT_EQ(n.Set(c.type, &v), c.status);
        if (c.status != 0)
            continue;
        gss_OID type = nullptr;
        gss_buffer_desc d = {0, nullptr};
        ASSERT_EQ(n.Display(&d, &type), 0u);
        EXPECT_EQ(d.length, c.value.size()) << "the stored length is the value's";
        EXPECT_EQ(static_cast<const char*>(d.value)[d.length], '\0') << "always NUL-terminated";
        EXPECT_EQ(S(static_cast<const char*>(d.value), d.length), c.value);
        take(d);
        EXPECT_EQ(type, c.storedType);
        gss_buffer_desc p = {0, nullptr};
        ASSERT_EQ(n.GetDatabasePath(&p), 0u);
        EXPECT_EQ(take(p), c.path);
        Labels l = read_all(n);
        EXPECT_EQ(l.labels, c.labels);
        EXPECT_EQ(l.last, 5u);
        PYXZEPHInternalName* chain = n.CopyExpandedName();
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(nametest::chain_texts(chain), c.expanded);
        nametest::delete_chain(chain);
    }
}

TEST(InternalName, SetRefusals) {
    PYXZEPHInternalName n;
    gss_buffer_desc noBytes = {3, nullptr};
    gss_buffer_desc some = view("P\nA");
    struct Case {
        const char* name;
        gss_OID type;
        gss_buffer_t value;
        unsigned status;
    } cases[] = {
        {"null value", nullptr, nullptr, 10},
        {"value without bytes", nullptr, &noBytes, 10},
        {"bad type wins over a null value", row(0), nullptr, 36},
        {"exported-name type", row(0), &some, 36},
    };
    for (const Case& c : cases)
        EXPECT_EQ(n.Set(c.type, c.value), c.status) << c.name;
    PYXASNBuffer asn;
    asn.append("P\nA");
    EXPECT_EQ(n.Set(nullptr, &asn), 36u) << "the ASN.1 form wants the type itself";
    EXPECT_EQ(n.Set(row(1), static_cast<PYXASNBuffer*>(nullptr)), 10u);
    EXPECT_EQ(n.Set(row(1), &asn), 0u);
    gss_buffer_desc d = {0, nullptr};
    n.Display(&d, nullptr);
    EXPECT_EQ(take(d), "P\nA");
}

TEST(InternalName, ReadCursor) {
    PYXZEPHInternalName n;
    gss_buffer_desc v = view("P\nA\nB");
    ASSERT_EQ(n.Set(nullptr, &v), 0u);
    std::uint32_t cursor = 0;
    gss_buffer_desc b = {0, nullptr};
    ASSERT_EQ(n.Read(&b, cursor), 0u);
    EXPECT_EQ(take(b), std::string("A\0", 2));
    EXPECT_EQ(cursor, 4u) << "just past the line feed";
    ASSERT_EQ(n.Read(&b, cursor), 0u);
    EXPECT_EQ(take(b), std::string("B\0", 2));
    EXPECT_EQ(cursor, PYXZEPH_CURSOR_END);
    EXPECT_EQ(n.Read(&b, cursor), 5u);
    EXPECT_EQ(n.Read(static_cast<gss_buffer_t>(nullptr), cursor), 10u);

    PYXZEPHInternalName bare;
    gss_buffer_desc p = view("keys.kdb");
    ASSERT_EQ(bare.Set(nullptr, &p), 0u);
    cursor = 0;
    EXPECT_EQ(bare.Read(&b, cursor), 5u);
    EXPECT_EQ(cursor, PYXZEPH_CURSOR_END) << "no label: the cursor goes to the end";
}

TEST(InternalName, ReadIntoASNForms) {
    PYXZEPHInternalName n;
    gss_buffer_desc v = view("P\nsigner");
    ASSERT_EQ(n.Set(nullptr, &v), 0u);
    std::uint32_t cursor = 0;
    PYXASNBuffer asn;
    asn.append("old");
    ASSERT_EQ(n.Read(&asn, cursor), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(asn.current), asn.remaining),
              std::string("signer\0", 7));
    cursor = 0;
    PYXASNLabelString label;
    ASSERT_EQ(n.Read(&label, cursor), 0u);
    EXPECT_EQ(label.selected(), 1);
    cursor = 0;
    EXPECT_EQ(n.Read(static_cast<PYXASNLabelString*>(nullptr), cursor), 10u);

    PYXZEPHInternalName anonymous;
    gss_buffer_desc a = view(PYXZEPH_ANONYMOUS_NAME);
    ASSERT_EQ(anonymous.Set(nullptr, &a), 0u);
    cursor = 0;
    EXPECT_EQ(anonymous.Read(&label, cursor), 36u);
}

TEST(InternalName, Canonicalize) {
    unsigned char bad[] = {0x2a, 0x86};  // ends inside an arc
    gss_OID_desc undecodable = {sizeof bad, bad};
    unsigned char pkcs7copy[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07};
    gss_OID_desc pkcs7ByValue = {sizeof pkcs7copy, pkcs7copy};
    struct Case {
        const char* name;
        const char* text;
        gss_OID mechanism;
        unsigned status;
        gss_OID mechAfter;  // row 7 when bound
    } cases[] = {
        {"null mechanism", "P\nA", nullptr, 10, nullptr},
        {"contents that do not decode", "P\nA", &undecodable, 23, nullptr},
        {"md5 is no mechanism", "P\nA", row(37), 24, nullptr},
        {"anonymous name", PYXZEPH_ANONYMOUS_NAME, row(7), 36, nullptr},
        {"user name, pkcs-7 row", "P\nA", row(7), 0, row(7)},
        {"user name, pkcs-7 by value", "P\nA", &pkcs7ByValue, 0, row(7)},
    };
    for (const Case& c : cases) {
        PYXZEPHInternalName n;
        gss_buffer_desc v = view(c.text);
        ASSERT_EQ(n.Set(nullptr, &v), 0u);
        EXPECT_EQ(n.CanonicalizeName(c.mechanism), c.status) << c.name;
        // Export fails with 2 exactly while no mechanism is bound.
        gss_buffer_desc token = {0, nullptr};
        EXPECT_EQ(n.Export(&token) == 2u, c.mechAfter == nullptr) << c.name;
        free(token.value);
    }
}

// The exported-name token as its layout gives it.
std::string token_from_layout(const std::string& name) {
    gss_OID mech = row(7), type = row(1);
    std::string t;
    t += '\x01';
    t += '\x04';
    t += static_cast<char>(mech->length & 0xFF);
    t += static_cast<char>(mech->length >> 8);
    t.append(static_cast<const char*>(mech->elements), mech->length);
    for (int i = 0; i < 4; ++i)
        t += static_cast<char>((name.size() >> (8 * i)) & 0xFF);
    t += name;
    t += static_cast<char>(type->length & 0xFF);
    t += static_cast<char>(type->length >> 8);
    t.append(static_cast<const char*>(type->elements), type->length);
    return t;
}

// A reader written from the layout alone.
struct ReadToken {
    bool ok = false;
    std::string mech, name, type;
};

ReadToken read_token(const std::string& t) {
    ReadToken r;
    std::size_t at = 0;
    auto take_le = [&](unsigned width, std::size_t& v) {
        if (at + width > t.size())
            return false;
        v = 0;
        for (unsigned i = 0; i < width; ++i)
            v |= std::size_t(static_cast<unsigned char>(t[at + i])) << (8 * i);
        at += width;
        return true;
    };
    auto take_bytes = [&](std::size_t n, std::string& out) {
        if (at + n > t.size())
            return false;
        out = t.substr(at, n);
        at += n;
        return true;
    };
    std::size_t id = 0, n = 0;
    if (!take_le(2, id) || id != 0x0401)
        return r;
    if (!take_le(2, n) || !take_bytes(n, r.mech) || !take_le(4, n) || !take_bytes(n, r.name) ||
        !take_le(2, n) || !take_bytes(n, r.type))
        return r;
    r.ok = at == t.size();
    return r;
}

TEST(InternalName, ExportTokenLayout) {
    PYXZEPHInternalName n;
    gss_buffer_desc v = view("keys.kdb\nsigner");
    ASSERT_EQ(n.Set(nullptr, &v), 0u);
    ASSERT_EQ(n.CanonicalizeName(row(7)), 0u);
    gss_buffer_desc token = {0, nullptr};
    ASSERT_EQ(n.Export(&token), 0u);
    std::string t = take(token);
    EXPECT_EQ(pyxtest::hex(t), pyxtest::hex(token_from_layout("keys.kdb\nsigner")));
    ReadToken r = read_token(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.mech, std::string(static_cast<const char*>(row(7)->elements), row(7)->length));
    EXPECT_EQ(r.name, "keys.kdb\nsigner");
    EXPECT_EQ(r.type, std::string(static_cast<const char*>(row(1)->elements), row(1)->length));
}

TEST(InternalName, ExportFailuresLastCheckWins) {
    PYXZEPHInternalName empty;  // no mechanism, no type
    PYXZEPHInternalName unbound;
    gss_buffer_desc v = view("P\nA");
    ASSERT_EQ(unbound.Set(nullptr, &v), 0u);
    PYXZEPHInternalName bound;
    ASSERT_EQ(bound.Set(nullptr, &v), 0u);
    ASSERT_EQ(bound.CanonicalizeName(row(7)), 0u);
    gss_buffer_desc out = {0, nullptr};
    struct Case {
        const char* name;
        PYXZEPHInternalName* n;
        gss_buffer_t out;
        unsigned status;
    } cases[] = {
        {"null output alone", &bound, nullptr, 10},
        {"no mechanism wins over a null output", &unbound, nullptr, 2},
        {"no type wins over both", &empty, nullptr, 36},
        {"no type with an output", &empty, &out, 36},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.n->Export(c.out), c.status) << c.name;
    EXPECT_EQ(out.value, nullptr);
}

TEST(InternalName, EqualityAndAssignment) {
    auto make = [](const std::string& text, bool canonical) {
        auto* n = nametest::make_name(text);
        if (canonical)
            n->CanonicalizeName(row(7));
        return n;
    };
    struct Case {
        const char* name;
        std::string a;
        bool aCanonical;
        std::string b;
        bool bCanonical;
        bool equal;
    } cases[] = {
        {"same text", "P\nA", false, "P\nA", false, true},
        {"other label", "P\nA", false, "P\nB", false, false},
        {"one longer", "P\nA", false, "P\nAB", false, false},
        {"one counts a NUL", "P\nA", false, std::string("P\nA\0", 4), false, false},
        {"one canonicalized", "P\nA", true, "P\nA", false, false},
        {"both canonicalized", "P\nA", true, "P\nA", true, true},
        {"user and anonymous", "P\nA", false, PYXZEPH_ANONYMOUS_NAME, false, false},
    };
    for (const Case& c : cases) {
        PYXZEPHInternalName* a = make(c.a, c.aCanonical);
        PYXZEPHInternalName* b = make(c.b, c.bCanonical);
        EXPECT_EQ(*a == *b, c.equal) << c.name;
        EXPECT_EQ(*b == *a, c.equal) << c.name << " (turned round)";
        PYXZEPHInternalName copy;
        PYXZEPHInternalName marker;
        copy.SetNextMember(&marker);
        copy = *a;
        EXPECT_TRUE(copy == *a) << c.name;
        EXPECT_EQ(copy.GetNextMember(), &marker) << "the link is not copied";
        copy.SetNextMember(nullptr);
        delete a;
        delete b;
    }
}

TEST(InternalName, ExpansionWithoutAPath) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {{"empty text", ""}, {"text beginning with a line feed", "\nA"}};
    for (const Case& c : cases) {
        PYXZEPHInternalName n;
        gss_buffer_desc v = view(c.text);
        ASSERT_EQ(n.Set(nullptr, &v), 0u) << c.name;
        gss_buffer_desc p = {0, nullptr};
        EXPECT_EQ(n.GetDatabasePath(&p), 10u) << c.name;
        EXPECT_EQ(n.CopyExpandedName(), nullptr) << c.name;
    }
    PYXZEPHInternalName never;
    EXPECT_EQ(never.CopyExpandedName(), nullptr) << "a name never set";
}

TEST(InternalName, ChangeExternalNameCountsTheNUL) {
    PYXZEPHInternalName n;
    EXPECT_EQ(n.ChangeExternalName(nullptr), 10u);
    ASSERT_EQ(n.ChangeExternalName("P\nA"), 0u);
    gss_buffer_desc d = {0, nullptr};
    ASSERT_EQ(n.Display(&d, nullptr), 0u);
    EXPECT_EQ(take(d), std::string("P\nA\0", 4));
    EXPECT_EQ(n.Display(nullptr, nullptr), 10u);
}

TEST(InternalName, GetNameTypeDefaultsToUserName) {
    PYXZEPHInternalName n;
    EXPECT_EQ(n.GetNameType(), row(1));
    EXPECT_EQ(n.SetMechType(row(7)), 0u);
    gss_buffer_desc token = {0, nullptr};
    EXPECT_EQ(n.Export(&token), 36u) << "SetMechType changes nothing";
}

TEST(InternalName, TraceRecordsUnderTheFamilyComponent) {
    pyxtest::TempDir dir;
    std::string file = dir.file("names.trc");
    PYXTrace& trace = PYXTrace::globalTrace();
    ASSERT_TRUE(trace.turnOn(PYXTRACE_OPTION_FLUSH, PYXTRACE_ZEPH, ~0UL, file.c_str(), 1 << 20, 1));
    {
        PYXZEPHInternalName n;
        gss_buffer_desc v = view("P\nA");
        n.Set(nullptr, &v);
        n.CanonicalizeName(nullptr);
        PYXZEPHInternalName bare;
        gss_buffer_desc b = view("keys.kdb");
        bare.Set(nullptr, &b);
        nametest::delete_chain(bare.CopyExpandedName());
    }
    trace.turnOff();
    coretest::TraceFile f = coretest::read_trace(file);
    std::vector<std::string> messages;
    bool entry = false, exit = false;
    for (const coretest::TraceRecord& r : f.records) {
        if (r.event == PYXTRACE_MESSAGE && !r.file.empty()) {  // not the trace's own
            messages.push_back(r.text);
            EXPECT_EQ(r.file, "internal_name") << "the trace keeps the last component";
        }
        entry = entry || (r.event == PYXTRACE_ENTRY && r.text == "PYXZEPHInternalName::Set()");
        exit = exit || (r.event == PYXTRACE_EXIT && r.text == "PYXZEPHInternalName::Set()");
    }
    EXPECT_TRUE(entry);
    EXPECT_TRUE(exit);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "PYXZEPHInternalName::Set() handling non-exported name",
                            "PYXZEPHInternalName::CanonicalizeName() returns BAD_INPUT",
                            "PYXZEPHInternalName::Set() handling non-exported name",
                            "PYXZEPHInternalName::CopyExpandedName() hit end of list."}));
}

}  // namespace
