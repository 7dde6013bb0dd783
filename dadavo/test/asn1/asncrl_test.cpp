// The CRL schema: reason flags, distribution points, entries, the lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "asncrl.h"
#include "asntestutil.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using asntest::read_hex;
using asntest::shown;

namespace {

TEST(AsnReasonFlags, LongValues) {
    struct Case {
        const char* name;
        std::int32_t set;
        const char* written;
        std::int32_t readBack;
    };
    const Case cases[] = {
        {"all seven", 0x7F, "03 02 01 FE", 0x7F},
        {"0x80 is not carried", 0x80, "03 01 00", 0},
        {"keyCompromise", 0x02, "03 02 06 40", 0x02},
        {"unused bit", 0x01, "03 02 07 80", 0x01},
        {"certificateHold and superseded", 0x50, "03 02 01 0A", 0x50},
    };
    for (const Case& c : cases) {
        PYXASNReasonFlags f;
        EXPECT_EQ(f.set_value(c.set), 0) << c.name;
        std::int32_t v = -1;
        EXPECT_EQ(f.get_value(v), 0) << c.name;
        EXPECT_EQ(v, c.readBack) << c.name;
        EXPECT_EQ(hex(der(f)), hex(bytes(c.written))) << c.name;
    }
}

TEST(AsnReasonFlags, HighBitsOnlyThroughNamedBits) {
    const char* cases[] = {"03 02 00 01", "03 03 07 00 80"};  // bit 7, bit 8
    unsigned bit = 7;
    for (const char* input : cases) {
        PYXASNReasonFlags f;
        ASSERT_EQ(read_hex(f, input), 0) << input;
        std::int32_t v = -1;
        EXPECT_EQ(f.get_value(v), 0) << input;
        EXPECT_EQ(v, 0) << input;
        bool on = false;
        EXPECT_EQ(f.get_bit(bit, on), 0) << input;
        EXPECT_TRUE(on) << input;
        EXPECT_EQ(hex(der(f)), hex(bytes(input))) << input;
        ++bit;
    }
}

// Under an IMPLICIT tag the flags are written in DER form as well.
TEST(AsnReasonFlags, TrimmedUnderImplicitTag) {
    struct Case {
        const char* name;
        std::int32_t set;
        const char* written;
    };
    const Case cases[] = {
        {"empty", 0, "81 01 00"},
        {"only dropped bits", 0x80, "81 01 00"},
        {"keyCompromise", 0x02, "81 02 06 40"},
    };
    for (const Case& c : cases) {
        PYXASNImplicit<PYXASNReasonFlags, 2, 1> tagged;
        tagged.inner.set_value(c.set);
        EXPECT_EQ(hex(der(tagged)), hex(bytes(c.written))) << c.name;
    }
    PYXASNImplicit<PYXASNReasonFlags, 2, 1> cleared;
    cleared.inner.set_bit(3, true);
    cleared.inner.clear_bit(3);
    EXPECT_EQ(hex(der(cleared)), hex(bytes("81 01 00")));
}

TEST(AsnRevokedCertificate, ExtensionsOnlyWhenThere) {
    PYXASNRevokedCertificate built;
    built.userCertificate.set_value(0x1234);
    PYXASNUTCDateTime when = {2024, 5, 6, 7, 8, 9, 0};
    built.revocationDate.set_value(when);
    const char* plain = "30 13 02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A";
    EXPECT_EQ(hex(der(built)), hex(bytes(plain)));

    const char* withReason =
        "30 21 02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A"
        "30 0C 30 0A 06 03 55 1D 15 04 03 0A 01 01";
    PYXASNRevokedCertificate read;
    ASSERT_EQ(read_hex(read, withReason), 0);
    ASSERT_TRUE(read.crlEntryExtensions.is_present());
    ASSERT_EQ(read.crlEntryExtensions.get_child_count(), 1u);
    const std::uint32_t reasonCode[] = {2, 5, 29, 21};
    EXPECT_TRUE(read.crlEntryExtensions[0]->extnID.is_equal(reasonCode, 4));
    EXPECT_EQ(hex(der(read)), hex(bytes(withReason)));

    ASSERT_EQ(read_hex(read, plain), 0);
    EXPECT_FALSE(read.crlEntryExtensions.is_present());
    EXPECT_EQ(hex(der(read)), hex(bytes(plain)));
}

// The entry's extension list is made only when read or asked for; the entry
// reads, writes and reports presence as if the list had always been there.
TEST(AsnRevokedCertificate, ExtensionListMadeWhenNeeded) {
    const std::string plain = "02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A";
    const std::string reason = " 30 0C 30 0A 06 03 55 1D 15 04 03 0A 01 01";
    struct Case {
        const char* name;
        std::string input;
        int expected;
        bool listPresent;
        unsigned extensions;
        std::string written;  // empty: as read
    };
    const Case cases[] = {
        {"none", "30 13 " + plain, 0, false, 0, ""},
        {"one", "30 21 " + plain + reason, 0, true, 1, ""},
        {"empty list", "30 15 " + plain + " 30 00", 0, true, 0, ""},
        {"indefinite, none", "30 80 " + plain + " 00 00", 0, false, 0, "30 13 " + plain},
        {"indefinite, one", "30 80 " + plain + reason + " 00 00", 0, true, 1,
         "30 21 " + plain + reason},
        {"something else after the date", "30 16 " + plain + " 02 01 05", ASN_UNCONSUMED_DATA,
         false, 0, ""},
        {"a list that does not parse", "30 17 " + plain + " 30 02 02 00", ASN_WRONG_TYPE, false, 0,
         ""},
        {"no date", "30 04 02 02 12 34", ASN_WRONG_TYPE, false, 0, ""},
    };
    for (const Case& c : cases) {
        for (bool reread : {false, true}) {
            std::string label = std::string(c.name) + (reread ? ", read again" : "");
            PYXASNRevokedCertificate e;
            if (reread) {
                // Made by an earlier value that had extensions.
                ASSERT_EQ(read_hex(e, "30 21 " + plain + reason), 0) << label;
                ASSERT_TRUE(e.crlEntryExtensions.is_present()) << label;
            }
            ASSERT_EQ(read_hex(e, c.input), c.expected) << label;
            EXPECT_EQ(e.is_present(), c.expected == 0) << label;
            EXPECT_EQ(e.crlEntryExtensions.is_present(), c.listPresent) << label;
            if (c.listPresent || !reread) {
                EXPECT_EQ(e.crlEntryExtensions.get_child_count(), c.extensions) << label;
            }
            if (c.expected != 0)
                continue;
            std::string written = c.written.empty() ? c.input : c.written;
            EXPECT_EQ(hex(der(e)), hex(bytes(written))) << label;
        }
    }
}

TEST(AsnRevokedCertificate, ExtensionsAddedToAnEntryReadWithout) {
    const std::string plain = "02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A";
    for (PYXASNSecurityType t : {PYXASN_ORDINARY, PYXASN_SENSITIVE}) {
        PYXASNRevokedCertificate e(t);
        ASSERT_EQ(read_hex(e, "30 13 " + plain), 0);
        EXPECT_EQ(e.crlEntryExtensions->get_secure(), t) << "the list made follows the entry";
        PYXASNx509Extension* x = e.crlEntryExtensions.add_child();
        const std::uint32_t reasonCode[] = {2, 5, 29, 21};
        x->extnID.set_value(reasonCode, 4);
        const unsigned char value[] = {0x0A, 0x01, 0x01};
        x->extnValue.set_value(value, 3);
        EXPECT_TRUE(e.crlEntryExtensions.is_present());
        EXPECT_TRUE(e.is_present());
        EXPECT_EQ(hex(der(e)),
                  hex(bytes("30 21 " + plain + " 30 0C 30 0A 06 03 55 1D 15 04 03 0A 01 01")));
        // Through the list itself, as callers that take the list by reference do.
        PYXASNx509Extensions& list = e.crlEntryExtensions;
        list.delete_child(0);
        EXPECT_FALSE(e.crlEntryExtensions.is_present());
        EXPECT_EQ(hex(der(e)), hex(bytes("30 13 " + plain)));
    }
}

TEST(AsnRevokedCertificate, ConcurrentFirstAsksShareOneList) {
    const std::string in = "30 13 02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A";
    for (int round = 0; round < 20; ++round) {
        PYXASNRevokedCertificate e;
        ASSERT_EQ(read_hex(e, in), 0);
        const PYXASNRevokedCertificate& shared = e;
        std::vector<const PYXASNx509Extensions*> seen(8);
        std::vector<std::string> written(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                seen[t] = &shared.crlEntryExtensions;
                written[t] = der(shared);
            });
        for (std::thread& t : threads) t.join();
        for (int t = 0; t < 8; ++t) {
            EXPECT_EQ(seen[t], seen[0]) << t;
            EXPECT_EQ(hex(written[t]), hex(bytes(in))) << t;
        }
        EXPECT_FALSE(shared.crlEntryExtensions.is_present());
    }
}

std::string element(const std::string& tag, const std::string& contentsHex) {
    std::string c = bytes(contentsHex);
    return bytes(tag) + std::string(1, static_cast<char>(c.size())) + c;
}

std::string value_of(const PYXASNOctetString& s) {
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    if (s.get_value(p, n) != 0)
        return "(absent)";
    return hex(std::string(reinterpret_cast<char*>(p), n));
}

// Answers in the order they were asked.
struct Seen {
    std::string out;
    void operator()(const char* what, const std::string& answer) {
        out += std::string(" ") + what + " " + answer;
    }
    void operator()(const char* what, long answer) { (*this)(what, std::to_string(answer)); }
};

// Every answer a caller sees of an entry's extension list, the cheap ones
// first, then the changes a caller may make.
std::string described(PYXASNx509Extensions& list) {
    Seen seen;
    seen("present", list.is_present());
    seen("count", list.get_child_count());
    seen("valid", list.is_valid(false));
    seen("deep", list.is_valid(true));
    int r = 0;
    std::string written = der(list, &r);
    seen("write", r);
    seen("as", hex(written));
    seen("encoding", list.is_encoding_valid());
    seen("flags", list.check_encode_flags());
    seen("state", shown(list, true));
    seen("shown", shown(list));
    for (unsigned int i = 0; i < list.get_child_count(); ++i) {
        PYXASNx509Extension* x = list[i];
        seen("id", shown(x->extnID));
        bool critical = false;
        seen("critical", x->critical.get_value(critical));
        seen("as", critical);
        seen("value", value_of(x->extnValue));
        seen("secure", x->extnValue.get_secure());
    }
    seen("normalize", list.normalize());
    seen("as", hex(der(list)));
    PYXASNx509Extension* added = list.add_child();
    const std::uint32_t holdCode[] = {2, 5, 29, 23};
    added->extnID.set_value(holdCode, 4);
    const unsigned char none[] = {0x05, 0x00};
    added->extnValue.set_value(none, 2);
    seen("added", hex(der(list)));
    seen("count", list.get_child_count());
    seen("deleted", list.delete_child(0));
    seen("as", hex(der(list)));
    seen("empty", list.empty());
    seen("present", list.is_present());
    seen("count", list.get_child_count());
    return seen.out;
}

// The first question asked of a list after it was read.
enum FirstAsk {
    ASK_NOTHING,
    ASK_DEEP,
    ASK_STATE,
    ASK_ENCODE_FLAGS,
    ASK_SHOWN,
    ASK_ADD,
    ASK_DELETE
};

std::string first_answer(PYXASNx509Extensions& list, FirstAsk ask) {
    switch (ask) {
        case ASK_DEEP:
            return std::to_string(list.is_valid(true));
        case ASK_STATE:
            return shown(list, true);
        case ASK_ENCODE_FLAGS:
            return std::to_string(list.check_encode_flags());
        case ASK_SHOWN:
            return shown(list);
        case ASK_ADD:
            return std::to_string(list.add_child() != nullptr) + " " + hex(der(list));
        case ASK_DELETE:
            return std::to_string(list.delete_child(0)) + " " + hex(der(list));
        default:
            return "";
    }
}

// An entry read, its extension made at once when made, then written, then
// read over by `after` when that is not empty.
std::string observed(PYXASNRevokedCertificate& e, const std::string& in, bool made,
                     const std::string& after, FirstAsk ask) {
    Seen seen;
    seen("read", read_hex(e, hex(in)));
    if (made && e.crlEntryExtensions.get_child_count() > 0)
        e.crlEntryExtensions.get_child(0);
    seen("write", hex(der(e)));
    if (!after.empty()) {
        seen("read over", read_hex(e, hex(after)));
        seen("write", hex(der(e)));
    }
    seen("first", first_answer(e.crlEntryExtensions, ask));
    return seen.out + described(e.crlEntryExtensions);
}

// An entry whose extension list keeps the bytes it read answers as one
// whose extensions were made at once, and as a list of its own reading the
// same bytes.
TEST(AsnRevokedCertificate, ExtensionsKeptAsReadAnswerAsMadeOnes) {
    const std::string plain = "02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A";
    const std::string date = "18 0F 32 30 32 33 31 31 31 34 32 32 31 33 32 30 5A";
    struct Case {
        const char* name;
        std::string contents;  // of the list
    };
    const Case cases[] = {
        {"reason code", "30 0A 06 03 55 1D 15 04 03 0A 01 01"},
        {"critical reason code, as long as the room",
         "30 0D 06 03 55 1D 15 01 01 FF 04 03 0A 01 01"},
        {"one byte longer than the room", "30 0E 06 03 55 1D 15 01 01 FF 04 04 0A 01 01 00"},
        {"invalidity date", "30 18 06 03 55 1D 18 04 11 " + date},
        {"critical FALSE written out", "30 0D 06 03 55 1D 15 01 01 00 04 03 0A 01 01"},
        {"critical TRUE not as FF", "30 0D 06 03 55 1D 15 01 01 01 04 03 0A 01 01"},
        {"critical cut short", "30 0A 06 03 55 1D 15 01 02 FF 04 00"},
        {"empty value", "30 07 06 03 55 1D 15 04 00"},
        {"identifier of one subidentifier", "30 05 06 01 2A 04 00"},
        {"identifier with a four-byte arc", "30 0B 06 05 2A 8F FF FF 7F 04 02 05 00"},
        {"identifier with a five-byte arc", "30 0C 06 06 2A 81 80 80 80 00 04 02 05 00"},
        {"identifier past 32 bits", "30 0C 06 06 2A 90 80 80 80 00 04 02 05 00"},
        {"identifier with a padded subidentifier", "30 09 06 03 2A 80 01 04 02 05 00"},
        {"identifier cut inside a subidentifier", "30 07 06 02 2A 81 04 01 00"},
        {"empty identifier", "30 04 06 00 04 00"},
        {"identifier longer than the extension", "30 05 06 09 2A 04 00"},
        {"value in segments", "30 0C 06 03 55 1D 15 24 05 04 03 0A 01 01"},
        {"value with a long-form length", "30 0B 06 03 55 1D 15 04 81 03 0A 01 01"},
        {"extension with a long-form length", "30 81 0A 06 03 55 1D 15 04 03 0A 01 01"},
        {"extension of indefinite length", "30 80 06 03 55 1D 15 04 03 0A 01 01 00 00"},
        {"value under another tag", "30 0A 06 03 55 1D 15 0C 03 0A 01 01"},
        {"no value", "30 05 06 03 55 1D 15"},
        {"a byte after the value", "30 0B 06 03 55 1D 15 04 03 0A 01 01 00"},
        {"value longer than the extension", "30 0A 06 03 55 1D 15 04 04 0A 01 01"},
        {"identifier under another tag", "30 0A 02 03 55 1D 15 04 03 0A 01 01"},
        {"primitive extension", "10 0A 06 03 55 1D 15 04 03 0A 01 01"},
        {"two extensions",
         "30 0A 06 03 55 1D 15 04 03 0A 01 01 30 0A 06 03 55 1D 15 04 03 0A 01 02"},
        {"empty list", ""},
    };
    const std::string without = element("30", plain);
    for (const Case& c : cases) {
        for (PYXASNSecurityType t : {PYXASN_ORDINARY, PYXASN_SENSITIVE}) {
            std::string label = std::string(c.name) + (t == PYXASN_SENSITIVE ? ", sensitive" : "");
            std::string list = element("30", c.contents);
            std::string in = element("30", hex(bytes(plain) + list));
            for (const std::string& after : {std::string(), without, in}) {
                for (FirstAsk ask : {ASK_NOTHING, ASK_DEEP, ASK_STATE, ASK_ENCODE_FLAGS, ASK_SHOWN,
                                     ASK_ADD, ASK_DELETE}) {
                    PYXASNRevokedCertificate held(t), made(t);
                    std::string heldSeen = observed(held, in, false, after, ask);
                    EXPECT_EQ(heldSeen, observed(made, in, true, after, ask))
                        << label << (after.empty() ? "" : ", read over") << ", first ask " << ask;
                }
            }

            PYXASNRevokedCertificate entry(t);
            int r = read_hex(entry, hex(in));
            PYXASNx509Extensions own(t);
            own.set_optional(true);
            EXPECT_EQ(read_hex(own, hex(list)), r) << label;
            if (r != 0)
                continue;
            der(entry);
            der(own);
            std::string kept = described(entry.crlEntryExtensions);
            EXPECT_EQ(kept, described(own)) << label;
        }
    }
}

TEST(AsnRevokedCertificate, ConcurrentFirstAsksOfAKeptExtensionShareOneElement) {
    const std::string in =
        "30 21 02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A"
        "30 0C 30 0A 06 03 55 1D 15 04 03 0A 01 01";
    const std::uint32_t reasonCode[] = {2, 5, 29, 21};
    for (int round = 0; round < 20; ++round) {
        PYXASNRevokedCertificate e;
        ASSERT_EQ(read_hex(e, in), 0);
        const PYXASNRevokedCertificate& shared = e;
        std::vector<const PYXASNx509Extension*> seen(8);
        std::vector<std::string> written(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Half ask for the element before writing, half after.
                if (t % 2 == 0)
                    seen[t] = shared.crlEntryExtensions[0];
                written[t] = der(shared);
                if (t % 2 == 1)
                    seen[t] = shared.crlEntryExtensions.get_child(0);
            });
        for (std::thread& t : threads) t.join();
        for (int t = 0; t < 8; ++t) {
            EXPECT_EQ(seen[t], seen[0]) << t;
            EXPECT_EQ(hex(written[t]), hex(bytes(in))) << t;
        }
        ASSERT_NE(seen[0], nullptr);
        EXPECT_TRUE(seen[0]->extnID.is_equal(reasonCode, 4));
        EXPECT_TRUE(seen[0]->is_encoding_valid());
    }
}

// A sensitive entry's list wipes the extension bytes it keeps when it lets
// them go.
TEST(AsnRevokedCertificate, ASensitiveEntryWipesTheExtensionItKeeps) {
    struct Case {
        const char* name;
        PYXASNSecurityType type;
        bool made;
        bool left;
    };
    const Case cases[] = {
        {"sensitive, emptied while kept", PYXASN_SENSITIVE, false, false},
        {"sensitive, emptied once made", PYXASN_SENSITIVE, true, false},
        {"ordinary, emptied while kept", PYXASN_ORDINARY, false, true},
    };
    // The value is "WIPE".
    const std::string in =
        "30 22 02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A"
        "30 0D 30 0B 06 03 55 1D 15 04 04 57 49 50 45";
    for (const Case& c : cases) {
        PYXASNRevokedCertificate e(c.type);
        ASSERT_EQ(read_hex(e, in), 0) << c.name;
        PYXASNx509Extensions& list = e.crlEntryExtensions;
        if (c.made) {
            ASSERT_NE(list[0], nullptr) << c.name;
        }
        list.empty();
        std::string left(reinterpret_cast<const char*>(&list), sizeof list);
        EXPECT_EQ(left.find("WIPE") != std::string::npos, c.left) << c.name;
        EXPECT_FALSE(e.crlEntryExtensions.is_present()) << c.name;
    }
}

// The positions find_serial answers for an integer serial.
std::vector<unsigned int> positions(const PYXASNRevokedCertificates& list, std::int32_t serial) {
    PYXASNInteger i;
    i.set_value(serial);
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    i.get_value(bytes, n);
    std::vector<unsigned int> out;
    auto found = list.find_serial(bytes, n);
    for (const PYXASNSerialIndexEntry* e = found.first; e != found.second; ++e)
        out.push_back(e->position);
    return out;
}

PYXASNRevokedCertificate* addEntry(PYXASNRevokedCertificates& list, std::int32_t serial) {
    PYXASNRevokedCertificate* e = list.add_child();
    e->userCertificate.set_value(serial);
    PYXASNUTCDateTime when = {2024, 5, 6, 7, 8, 9, 0};
    e->revocationDate.set_value(when);
    return e;
}

TEST(AsnRevokedCertificates, SerialLookupFollowsEveryChange) {
    typedef std::vector<unsigned int> P;
    PYXASNRevokedCertificates list;
    for (std::int32_t s : {5, 3, 5, 0x1234, 0x12}) addEntry(list, s);
    struct Case {
        const char* name;
        std::function<void()> change;
        std::int32_t serial;
        P expected;
    };
    const Case cases[] = {
        {"two entries of one serial, in list order", [] {}, 5, P{0, 2}},
        {"a longer serial with a shorter one's first byte", [] {}, 0x1234, P{3}},
        {"a serial not in the list", [] {}, 7, P{}},
        {"an entry's serial changed to it", [&] { list[1]->userCertificate.set_value(7); }, 7,
         P{1}},
        {"the serial that entry had before", [] {}, 3, P{}},
        {"an entry added", [&] { addEntry(list, 3); }, 3, P{5}},
        {"an entry deleted before it", [&] { list.delete_child(0); }, 3, P{4}},
        {"the list read again",
         [&] {
             PYXASNRevokedCertificates other;
             addEntry(other, 9);
             std::string encoded = der(other);
             PYXASNCBuffer in = asntest::view(encoded);
             ASSERT_EQ(list.read(in), 0);
         },
         9, P{0}},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(positions(list, c.serial), c.expected) << c.name;
    }
}

TEST(AsnRevokedCertificates, ConcurrentFirstLookupsShareOneIndex) {
    PYXASNRevokedCertificates list;
    for (std::int32_t s = 0; s < 2000; ++s) addEntry(list, 2000 - s);
    std::vector<std::thread> threads;
    std::vector<std::vector<unsigned int>> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { seen[t] = positions(list, 1000 + t); });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(seen[t], std::vector<unsigned int>{static_cast<unsigned int>(1000 - t)}) << t;
}

TEST(AsnDistributionPoint, NameForms) {
    struct Case {
        const char* name;
        const char* input;
        int selected;
    };
    const Case cases[] = {
        {"full name", "30 0C A0 0A A0 08 86 06 6C 64 61 70 3A 78", 0},
        {"relative name", "30 10 A0 0E A1 0C 30 0A 06 03 55 04 03 0C 03 43 52 4C", 1},
        {"reasons and issuer only", "30 09 81 02 05 60 A2 03 82 01 61", -1},
    };
    for (const Case& c : cases) {
        PYXASNDistributionPoint dp;
        ASSERT_EQ(read_hex(dp, c.input), 0) << c.name;
        EXPECT_EQ(dp.distributionPoint.is_present(), c.selected >= 0) << c.name;
        if (c.selected >= 0) {
            EXPECT_EQ(dp.distributionPoint.inner.selected(), c.selected) << c.name;
        }
        EXPECT_EQ(hex(der(dp)), hex(bytes(c.input))) << c.name;
    }

    PYXASNDistributionPoint built;
    EXPECT_EQ(hex(der(built)), hex(bytes("30 00")));
    built.distributionPoint.inner.select(PYXASNDistributionPointName::FULL_NAME);
    PYXASNGeneralName* uri = built.distributionPoint.inner.fullName.inner.add_child();
    uri->select(PYXASNGeneralName::URI);
    uri->uniformResourceIdentifier.inner.set_value_IA5("ldap:x", false);
    EXPECT_EQ(hex(der(built)), hex(bytes(cases[0].input)));
    built.reasons.inner.set_value(0x06);
    EXPECT_EQ(hex(der(built)), hex(bytes("30 10 A0 0A A0 08 86 06 6C 64 61 70 3A 78 81 02 05 60")));

    PYXASNDistributionPoint read;
    ASSERT_EQ(read_hex(read, cases[2].input), 0);
    std::int32_t reasons = 0;
    EXPECT_EQ(read.reasons.inner.get_value(reasons), 0);
    EXPECT_EQ(reasons, 0x06);
    ASSERT_EQ(read.cRLIssuer.inner.get_child_count(), 1u);
}

TEST(AsnIssuingDistributionPoint, BooleansAndReasons) {
    struct Case {
        const char* name;
        bool user, ca, indirect;
        std::int32_t reasons;  // -1: not set
        const char* written;
    };
    const Case cases[] = {
        {"all FALSE", false, false, false, -1, "30 00"},
        {"indirectCRL", false, false, true, -1, "30 03 84 01 FF"},
        {"only user certificates", true, false, false, -1, "30 03 81 01 FF"},
        {"only CA certificates and some reasons", false, true, false, 0x02,
         "30 07 82 01 FF 83 02 06 40"},
    };
    for (const Case& c : cases) {
        PYXASNXIssuingDistributionPoint idp;
        idp.onlyContainsUserCerts.inner.set_value(c.user);
        idp.onlyContainsCACerts.inner.set_value(c.ca);
        idp.indirectCRL.inner.set_value(c.indirect);
        if (c.reasons >= 0)
            idp.onlySomeReasons.inner.set_value(c.reasons);
        EXPECT_EQ(hex(der(idp)), hex(bytes(c.written))) << c.name;
        PYXASNXIssuingDistributionPoint read;
        ASSERT_EQ(read_hex(read, c.written), 0) << c.name;
        bool user = !c.user, ca = !c.ca, indirect = !c.indirect;
        EXPECT_EQ(read.onlyContainsUserCerts.inner.get_value(user), 0) << c.name;
        EXPECT_EQ(read.onlyContainsCACerts.inner.get_value(ca), 0) << c.name;
        EXPECT_EQ(read.indirectCRL.inner.get_value(indirect), 0) << c.name;
        EXPECT_EQ(user, c.user) << c.name;
        EXPECT_EQ(ca, c.ca) << c.name;
        EXPECT_EQ(indirect, c.indirect) << c.name;
        EXPECT_EQ(read.onlySomeReasons.is_present(), c.reasons >= 0) << c.name;
    }
}

// A v1 CRL: signature, issuer CN=a, thisUpdate; entries and extensions as given.
std::string crl_tbs(const std::string& version, const std::string& rest) {
    std::string body = version + "30 04 06 02 2A 03" + "30 0C 31 0A 30 08 06 03 55 04 03 0C 01 61" +
                       "17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A" + rest;
    std::string raw = bytes(body);
    char len[8];
    std::snprintf(len, sizeof len, "30 %02X ", static_cast<unsigned>(raw.size()));
    return len + body;
}

TEST(AsnTBSCertList, OptionalMembers) {
    const char* entry = "30 13 02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A";
    const char* number = "A0 0E 30 0C 30 0A 06 03 55 1D 14 04 03 02 01 05";
    struct Case {
        const char* name;
        std::string input;
        int result;
        bool version, next, entries, extensions;
    };
    const Case cases[] = {
        {"v1, nothing optional", crl_tbs("", ""), 0, false, false, false, false},
        {"v2 with number", crl_tbs("02 01 01 ", number), 0, true, false, false, true},
        {"next update and an entry",
         crl_tbs("", std::string("17 0D 32 34 30 32 30 31 30 30 30 30 30 30 5A 30 15 ") + entry), 0,
         false, true, true, false},
        {"entries then extensions", crl_tbs("02 01 01 ", std::string("30 15 ") + entry + number), 0,
         true, false, true, true},
        {"something else after the entries",
         crl_tbs("", std::string("30 15 ") + entry + "02 01 00"), ASN_UNCONSUMED_DATA, false, false,
         false, false},
    };
    for (const Case& c : cases) {
        PYXASNTBSCertList tbs;
        EXPECT_EQ(read_hex(tbs, c.input), c.result) << c.name << ": " << c.input;
        if (c.result != 0)
            continue;
        EXPECT_EQ(tbs.version.is_present(), c.version) << c.name;
        EXPECT_EQ(tbs.nextUpdate.is_present(), c.next) << c.name;
        EXPECT_EQ(tbs.revokedCertificates.is_present(), c.entries) << c.name;
        EXPECT_EQ(tbs.crlExtensions.is_present(), c.extensions) << c.name;
        EXPECT_EQ(hex(der(tbs)), hex(bytes(c.input))) << c.name;
        std::int32_t v = -1;
        EXPECT_EQ(tbs.version.get_value(v), c.version ? 0 : ASN_VALUE_NOT_SET) << c.name;
    }

    PYXASNTBSCertList built;
    EXPECT_FALSE(built.revokedCertificates.is_present());
    EXPECT_FALSE(built.crlExtensions.is_present());
    const std::uint32_t sig[] = {1, 2, 3};
    built.signature.algorithm.set_value(sig, 3);
    EXPECT_EQ(read_hex(built.issuer, "30 0C 31 0A 30 08 06 03 55 04 03 0C 01 61"), 0);
    PYXASNUTCDateTime when = {2024, 1, 1, 0, 0, 0, 0};
    built.thisUpdate.set_value(when);
    EXPECT_EQ(hex(der(built)), hex(bytes(cases[0].input)));
    built.version.set_value(1);
    EXPECT_EQ(hex(der(built)), hex(bytes(crl_tbs("02 01 01 ", ""))));

    EXPECT_TRUE(PYXASNTBSCertList::isSameClass(built));
    PYXASNCertificateList list;
    EXPECT_FALSE(PYXASNTBSCertList::isSameClass(list));
}

TEST(AsnCRLContainer, OwnsItsLists) {
    PYXASNCRLContainer owning;
    EXPECT_TRUE(owning.push_back(new PYXASNCertificateList));
    EXPECT_FALSE(owning.push_back(nullptr));
    EXPECT_EQ(owning.size(), 1u);
    PYXASNCertificateList kept;
    {
        PYXASNCRLContainer borrowing(0);
        borrowing.push_back(&kept);
        EXPECT_EQ(borrowing[0], &kept);
    }
    EXPECT_FALSE(kept.is_present());
}

}  // namespace
