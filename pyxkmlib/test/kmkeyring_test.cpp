// The key-ring file: rings written and read back, rings laid out by python3
// from the file layout, and damaged rings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmkeyring.h"
#include "pyxkeyadmin.h"
#include "testsupport.h"

namespace {

// An entry of byte strings, "" for an absent field.
KMWEBDB_Entry* entryOf(const std::vector<std::string>& fields, unsigned char trust) {
    auto* e = static_cast<KMWEBDB_Entry*>(PYXKM_Calloc(1, sizeof(KMWEBDB_Entry)));
    for (unsigned i = 0; i < fields.size() && i < KMWEBDB_FIELDS; ++i) {
        if (fields[i].empty())
            continue;
        e->fields[i].length = static_cast<std::uint32_t>(fields[i].size());
        e->fields[i].data = static_cast<unsigned char*>(PYXKM_Malloc(e->fields[i].length));
        std::memcpy(e->fields[i].data, fields[i].data(), fields[i].size());
    }
    e->trust = trust;
    return e;
}

std::string field(const KMWEBDB_Entry& e, unsigned i) {
    return std::string(reinterpret_cast<const char*>(e.fields[i].data), e.fields[i].length);
}

std::vector<std::string> labels(const KMWEBDB_KeyRing& ring) {
    std::vector<std::string> out;
    for (const KMWEBDB_Entry* e = ring.first; e; e = e->next) out.push_back(field(*e, 0));
    return out;
}

// Writes a ring from python3: header, records of (fields, trust), end
// marker, trailer, then whatever tail the case adds.
const char* kPython = R"(
import hashlib, struct, sys
path, pw, expiry, spec, cut, tail = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), sys.argv[6]
h = b'7H' + bytes([1, 1]) + struct.pack('>i', expiry)
h += hashlib.md5(pw + h).digest()[:8]
body = h
for rec in [r for r in spec.split(';') if r]:
    parts = rec.split(',')
    trust = int(parts[0]); fields = [bytes.fromhex(f) for f in parts[1:8]]
    body += struct.pack('>7H', *[len(f) for f in fields]) + bytes([trust, 0x5a]) + b''.join(fields)
body += bytes(16)
data = body + hashlib.md5(pw + body).digest() + bytes.fromhex(tail)
open(path, 'wb').write(data[:cut] if cut >= 0 else data)
)";

class KMKeyRing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        pyxtest::write_file(path("ring.py"), kPython);
    }
    void TearDown() override { KMWEBDB_FreeKeyRing(&m_ring); }
    std::string path(const std::string& name) const { return m_dir.file(name); }
    // spec: records "trust,f1hex,...,f7hex" joined by ';'.
    void python(const std::string& file, const std::string& spec, int cut = -1,
                const std::string& tail = "", const char* pw = "ringpw", int expiry = 12345) {
        std::string out;
        ASSERT_EQ(pyxtest::run("python3 " + path("ring.py") + " " + path(file) + " " + pw + " " +
                                   std::to_string(expiry) + " '" + spec + "' " +
                                   std::to_string(cut) + " '" + tail + "' 2>&1",
                               &out),
                  0)
            << out;
    }
    int read(const std::string& file, const char* pw = "ringpw") {
        KMWEBDB_FreeKeyRing(&m_ring);
        return KMWEBDB_ReadKeyRing(path(file).c_str(), pw, &m_ring);
    }
    pyxtest::TempDir m_dir;
    KMWEBDB_KeyRing m_ring{};
};

TEST_F(KMKeyRing, WrittenAndReadBack) {
    KMWEBDB_KeyRing ring{};
    ring.expiry = -5;
    KMWEBDB_AppendEntry(&ring, entryOf({std::string("one\0", 4), "subject", "opaque", "spki",
                                        "epki", "certs", ""},
                                       1));
    KMWEBDB_AppendEntry(&ring, entryOf({std::string("two\0", 4), "", "", "", "", "", "crl"}, 0x80));
    ASSERT_EQ(KMWEBDB_WriteKeyRing(path("w.kyr").c_str(), "ringpw", &ring), 0);
    EXPECT_STREQ(ring.password, "ringpw") << "the writer keeps a copy";
    KMWEBDB_FreeKeyRing(&ring);
    ASSERT_EQ(read("w.kyr"), 0);
    EXPECT_EQ(labels(m_ring), (std::vector<std::string>{std::string("one\0", 4),
                                                        std::string("two\0", 4)}));
    EXPECT_EQ(m_ring.expiry, -5);
    EXPECT_EQ(field(*m_ring.first, KMWEBDB_PRIVATE_KEY), "epki");
    EXPECT_EQ(m_ring.first->trust, 1);
    EXPECT_EQ(m_ring.last->trust, 0x80) << "any trust byte kept";
    EXPECT_EQ(field(*m_ring.last, KMWEBDB_CRL), "crl");
    EXPECT_EQ(m_ring.last->fields[KMWEBDB_SUBJECT].data, nullptr);

    // python3 checks the layout of what was written.
    std::string out;
    ASSERT_EQ(pyxtest::run("python3 -c \"import hashlib,struct\n"
                           "d=open('" + path("w.kyr") + "','rb').read()\n"
                           "pw=b'ringpw'\n"
                           "assert d[:4]==b'7H\\x01\\x01'\n"
                           "assert struct.unpack('>i',d[4:8])[0]==-5\n"
                           "assert d[8:16]==hashlib.md5(pw+d[:8]).digest()[:8]\n"
                           "n=struct.unpack('>7H',d[16:30])\n"
                           "assert n==(4,7,6,4,4,5,0) and d[30]==1 and d[31]==0, n\n"
                           "end=len(d)-16\n"
                           "assert d[end-16:end]==bytes(16)\n"
                           "assert d[end:]==hashlib.md5(pw+d[:end]).digest()\n"
                           "print('ok')\" 2>&1",
                           &out),
              0)
        << out;
}

TEST_F(KMKeyRing, RingsFromPython) {
    const std::string rec = "1,6100,3000,,,,3082,";  // label "a", a subject, a certificate
    const std::string crl = "0,6200,,,,,,3081";
    struct Case {
        const char* name;
        std::string spec;
        int cut;
        std::string tail;
        const char* password;
        int rc;
        unsigned entries;
    };
    const Case cases[] = {
        {"a certificate and a CRL", rec + ";" + crl, -1, "", "ringpw", 0, 2},
        {"no records", "", -1, "", "ringpw", 0, 0},
        {"bytes after the trailer", rec, -1, "ffff", "ringpw", 0, 1},
        {"a wrong password", rec, -1, "", "other", 19, 0},
        {"cut in the header", rec, 10, "", "ringpw", 66, 0},
        {"cut inside a record", rec, 16 + 16 + 3, "", "ringpw", 66, 0},
        {"cut after a record", rec, 16 + 16 + 6, "", "ringpw", 119, 0},
        {"cut in the end marker", rec, 16 + 16 + 6 + 5, "", "ringpw", 119, 0},
        {"cut in the trailer", rec, 16 + 16 + 6 + 16 + 8, "", "ringpw", 119, 0},
        {"fields of 8000 bytes", "0,61" + std::string(2 * 7999, 'b') + ",,,,,,", -1, "",
         "ringpw", 0, 1},
        {"fields of 8001 bytes", "0,61" + std::string(2 * 8000, 'b') + ",,,,,,", -1, "",
         "ringpw", 66, 0},
    };
    for (const Case& c : cases) {
        python("p.kyr", c.spec, c.cut, c.tail);
        EXPECT_EQ(read("p.kyr", c.password), c.rc) << c.name;
        EXPECT_EQ(labels(m_ring).size(), c.entries) << c.name;
        if (c.rc != 0) {
            EXPECT_EQ(m_ring.password, nullptr) << c.name << ": nothing left behind";
            EXPECT_EQ(m_ring.expiry, 0) << c.name;
        } else {
            EXPECT_EQ(m_ring.expiry, 12345) << c.name;
        }
    }
    EXPECT_EQ(read("missing.kyr"), 19) << "a missing file reads as a wrong password";
}

TEST_F(KMKeyRing, DamagedBytes) {
    python("p.kyr", "1,6100,3000,,,,3082,");
    std::string good = pyxtest::read_file(path("p.kyr"));
    struct Case {
        const char* name;
        unsigned offset;
        int rc;
    };
    const Case cases[] = {
        {"a field byte", 16 + 16 + 3, 119},
        {"a version byte", 2, 119},
        {"the magic", 0, 119},
        {"the expiry", 5, 19},
        {"a record header byte", 16 + 15, 119},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        bad[c.offset] ^= 0x01;
        pyxtest::write_file(path("bad.kyr"), bad);
        EXPECT_EQ(read("bad.kyr"), c.rc) << c.name;
    }
}

TEST_F(KMKeyRing, RecordLimitsOfTheWriter) {
    struct Case {
        const char* name;
        unsigned length;
        int rc;
    };
    const Case cases[] = {{"fields of 7984 bytes", 7984, 0}, {"fields of 7985 bytes", 7985, 83}};
    for (const Case& c : cases) {
        pyxtest::write_file(path("r.kyr"), "the old ring");
        KMWEBDB_KeyRing ring{};
        KMWEBDB_AppendEntry(&ring, entryOf({"x", "", "", "", "", std::string(c.length - 1, 'c')}, 0));
        EXPECT_EQ(KMWEBDB_WriteKeyRing(path("r.kyr").c_str(), "ringpw", &ring), c.rc) << c.name;
        KMWEBDB_FreeKeyRing(&ring);
        if (c.rc != 0)
            EXPECT_EQ(pyxtest::read_file(path("r.kyr")), "the old ring")
                << c.name << ": a failed write leaves the old ring";
        else
            EXPECT_EQ(read("r.kyr"), 0) << c.name;
    }
    KMWEBDB_KeyRing ring{};
    EXPECT_EQ(KMWEBDB_WriteKeyRing(path("no/such/r.kyr").c_str(), "ringpw", &ring), 19);
    EXPECT_EQ(KMWEBDB_WriteKeyRing(path("r.kyr").c_str(), "ringpw", nullptr), 58);
    EXPECT_EQ(KMWEBDB_ReadKeyRing(path("r.kyr").c_str(), "ringpw", nullptr), 58);
    EXPECT_EQ(KMWEBDB_AppendEntry(nullptr, nullptr), 58);
}

}  // namespace
