// The key-ring file: rings written and read back, rings laid out by python3
// from the file layout, and damaged rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "asncrl.h"
#include "asnkeyrecord.h"
#include "kmcerttestutil.h"
#include "kmengines.h"
#include "kmglobal.h"
#include "kmkeyring.h"
#include "pyxdbmanager.h"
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
        if (c.rc != 0) {
            EXPECT_EQ(pyxtest::read_file(path("r.kyr")), "the old ring")
                << c.name << ": a failed write leaves the old ring";
        } else {
            EXPECT_EQ(read("r.kyr"), 0) << c.name;
        }
    }
    KMWEBDB_KeyRing ring{};
    EXPECT_EQ(KMWEBDB_WriteKeyRing(path("no/such/r.kyr").c_str(), "ringpw", &ring), 19);
    KMWEBDB_FreeKeyRing(&ring);
    EXPECT_EQ(KMWEBDB_WriteKeyRing(path("r.kyr").c_str(), "ringpw", nullptr), 58);
    EXPECT_EQ(KMWEBDB_ReadKeyRing(path("r.kyr").c_str(), "ringpw", nullptr), 58);
    EXPECT_EQ(KMWEBDB_AppendEntry(nullptr, nullptr), 58);
}

// ---- Conversions ----

class KMKeyRingConversion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        m_files.make("keys.kdb", "dbpw", "ca:ca.pem::t a:a.pem:a.key:d b:b.pem:b.key:- c:c.pem::-");
        PYXKM_DB_HANDLE db = nullptr;
        ASSERT_EQ(PYXKM_OpenKeyDb(path("keys.kdb").c_str(), "dbpw", &db), 0);
        kmtest::Subject subject("Pending", "Org", "US");
        unsigned char* data = nullptr;
        unsigned int length = 0;
        ASSERT_EQ(PYXKM_CreateNewCertReq(db, "pending", 1024, subject.get(), nullptr, &data, &length),
                  0);
        m_request = std::string(reinterpret_cast<char*>(data), length);
        PYXKM_Free(data);
        PYXKM_CloseKeyDb(db);
    }
    std::string path(const std::string& name) const { return m_files.path(name); }
    std::vector<std::string> ringLabels(const std::string& file, const char* pw) {
        KMWEBDB_KeyRing ring{};
        EXPECT_EQ(KMWEBDB_ReadKeyRing(path(file).c_str(), pw, &ring), 0);
        std::vector<std::string> out;
        for (const KMWEBDB_Entry* e = ring.first; e; e = e->next)
            out.push_back(std::string(reinterpret_cast<const char*>(e->fields[0].data)) +
                          (e->fields[KMWEBDB_PRIVATE_KEY].data ? " k" : "") +
                          (e->fields[KMWEBDB_CERTIFICATES].data ? " c" : "") + " " +
                          std::to_string(e->trust));
        KMWEBDB_FreeKeyRing(&ring);
        return out;
    }
    std::string run(const std::string& command) {
        std::string out;
        EXPECT_EQ(pyxtest::run("cd " + m_files.dir() + " && " + command + " 2>&1", &out), 0)
            << command << "\n" << out;
        return out;
    }
    kmtest::KeyFiles m_files;
    std::string m_request;
};

TEST_F(KMKeyRingConversion, DatabaseToRingAndBack) {
    ASSERT_EQ(PYXKM_Kdb2Kyr(path("keys.kdb").c_str(), "dbpw", path("keys.kyr").c_str(), "ringpw"),
              0);
    EXPECT_EQ(ringLabels("keys.kyr", "ringpw"),
              (std::vector<std::string>{"pending k 0", "a k c 0", "c c 0", "b k c 0", "ca c 1",
                                        "Netscape Test Certificate Authority 1",
                                        "RSA Low Assurance Certificate Authority 1",
                                        "Verisign Persona Certificate Authority 1"}))
        << "requests, the default key first, the others reversed, the authorities";
    ASSERT_EQ(PYXKM_Kyr2Kdb(path("keys.kyr").c_str(), "ringpw", path("back.kdb").c_str(), "newpw"),
              0);
    PYXKM_DB_HANDLE back = nullptr;
    ASSERT_EQ(PYXKM_OpenKeyDb(path("back.kdb").c_str(), "newpw", &back), 0);
    std::vector<std::string> got;
    for (const kmtest::Stored& s : kmtest::storedRecords(back))
        got.push_back(s.label + (s.trusted ? " t" : "") + (s.isDefault ? " d" : "") +
                      (s.hasKey ? " k" : ""));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a k", "b k", "c", "ca t"}))
        << "labels, keys and trust kept, the default lost, no authority entry";
    PYXKM_KeyItem* item = nullptr;
    ASSERT_EQ(PYXKM_GetKeyItemByLabel(back, "a", &item), 0);
    PYXKM_PrivKeyInfoItem* key = nullptr;
    EXPECT_EQ(PYXKM_GetPrivKeyInfoItemFromEPKIItem(item->epki, "newpw", &key), 0)
        << "the key encrypted under the new password";
    PYXKM_FreePrivKeyInfoItem(key);
    PYXKM_FreeKeyItem(item);
    PYXKM_ReqKeyItem* request = nullptr;
    ASSERT_EQ(PYXKM_GetReqKeyItemByLabel(back, "pending", &request), 0);
    pyxtest::write_file(path("req.der"),
                        std::string(reinterpret_cast<char*>(request->certReq->der),
                                    request->certReq->derLen));
    PYXKM_FreeReqKeyItem(request);
    PYXKM_CloseKeyDb(back);
    pyxtest::write_file(path("orig.der"), m_request);
    run("openssl req -inform DER -in req.der -verify -noout");
    EXPECT_EQ(run("openssl req -inform DER -in req.der -noout -subject -pubkey"),
              run("openssl req -inform DER -in orig.der -noout -subject -pubkey"))
        << "the same subject and key";
    EXPECT_EQ(PYXKM_Kyr2Kdb(path("keys.kyr").c_str(), "ringpw", path("back.kdb").c_str(), "newpw"),
              9)
        << "the target exists";
    EXPECT_EQ(PYXKM_Kyr2Kdb(path("keys.kyr").c_str(), "wrong", path("none.kdb").c_str(), "newpw"),
              19);
    EXPECT_FALSE(kmglobal::fileExists(path("none.kdb").c_str()));
}

TEST_F(KMKeyRingConversion, AuthorityEntries) {
    ASSERT_EQ(PYXKM_Kdb2Kyr(path("keys.kdb").c_str(), "dbpw", path("keys.kyr").c_str(), "ringpw"),
              0);
    KMWEBDB_KeyRing ring{};
    ASSERT_EQ(KMWEBDB_ReadKeyRing(path("keys.kyr").c_str(), "ringpw", &ring), 0);
    const KMWEBDB_Entry* e = ring.first;
    while (e && std::string(reinterpret_cast<const char*>(e->fields[0].data)) !=
                    "Netscape Test Certificate Authority")
        e = e->next;
    ASSERT_NE(e, nullptr);
    pyxtest::write_file(path("name.der"), field(*e, KMWEBDB_SUBJECT));
    pyxtest::write_file(path("key.der"), field(*e, KMWEBDB_PUBLIC_KEY));
    pyxtest::write_file(path("rsa2.der"), field(*e->next, KMWEBDB_PUBLIC_KEY));
    KMWEBDB_FreeKeyRing(&ring);
    std::string name = run("openssl asn1parse -inform DER -in name.der");
    auto at = [&](const char* s) { return name.find(s); };
    EXPECT_LT(at("PRINTABLESTRING   :US"), at("PRINTABLESTRING   :Test CA")) << name;
    EXPECT_LT(at("PRINTABLESTRING   :Test CA"), at("PRINTABLESTRING   :Netscape Communications Corp."))
        << name;
    std::string key = run("openssl pkey -pubin -inform DER -in key.der -noout -text");
    EXPECT_NE(key.find("Exponent: 3 (0x3)"), std::string::npos) << key;
    EXPECT_NE(key.find("b4:6c:8a:ec"), std::string::npos) << key;
    EXPECT_NE(run("openssl asn1parse -inform DER -in key.der").find("rsaEncryption"),
              std::string::npos);
    std::string second = run("openssl pkey -pubin -inform DER -in rsa2.der -noout -text");
    EXPECT_NE(second.find("Exponent: 65537"), std::string::npos) << second;
    EXPECT_NE(second.find("768 bit"), std::string::npos) << second;
}

TEST_F(KMKeyRingConversion, RingFromPythonAndExpiry) {
    pyxtest::write_file(path("ring.py"), kPython);
    std::string cert = run("openssl x509 -in c.pem -outform DER");
    std::string ca = run("openssl x509 -in ca.pem -outform DER");
    run("printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index.txt\\ncrlnumber=crlnumber\\n"
        "default_md=sha256\\ndefault_crl_days=30\\n' > ca.cnf && : > index.txt"
        " && echo 01 > crlnumber"
        " && openssl ca -gencrl -config ca.cnf -keyfile ca.key -cert ca.pem -out crl.pem"
        " && openssl crl -in crl.pem -outform DER -out crl.der");
    std::string crl = pyxtest::read_file(path("crl.der"));
    auto hex = [](const std::string& s) {
        static const char* d = "0123456789abcdef";
        std::string out;
        for (unsigned char c : s) {
            out += d[c >> 4];
            out += d[c & 15];
        }
        return out;
    };
    std::string spec = "1," + hex(std::string("trusted\0", 8)) + ",,,,," + hex(cert + ca) + ",;" +
                       "0," + hex(std::string("list\0", 5)) + ",,,,,," + hex(crl);
    std::time_t now = std::time(nullptr);
    struct Case {
        const char* name;
        long expiry;
        long lowest, highest;
    };
    const Case cases[] = {
        {"no expiry", 0, 0, 0},
        {"an expiry in the past", 1000, now + 5184000, now + 5184000 + 30},
        {"an expiry to come", now + 1000, now + 1000, now + 1000},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string db = "p" + std::to_string(i++) + ".kdb";
        std::string out;
        ASSERT_EQ(pyxtest::run("python3 " + path("ring.py") + " " + path("p.kyr") + " ringpw " +
                                   std::to_string(c.expiry) + " '" + spec + "' -1 '' 2>&1",
                               &out),
                  0)
            << out;
        ASSERT_EQ(PYXKM_Kyr2Kdb(path("p.kyr").c_str(), "ringpw", path(db).c_str(), "dbpw"), 0)
            << c.name;
        long expiry = -1;
        EXPECT_EQ(PYXKM_GetKeyDbPwdExpireTime(path(db).c_str(), "dbpw", &expiry), 0) << c.name;
        EXPECT_GE(expiry, c.lowest) << c.name;
        EXPECT_LE(expiry, c.highest) << c.name;
    }
    PYXKM_DB_HANDLE h = nullptr;
    ASSERT_EQ(PYXKM_OpenKeyDb(path("p0.kdb").c_str(), "dbpw", &h), 0);
    std::vector<kmtest::Stored> stored = kmtest::storedRecords(h);
    ASSERT_EQ(stored.size(), 1u) << "the first certificate of the field only";
    EXPECT_EQ(stored[0].label, "trusted");
    EXPECT_TRUE(stored[0].trusted);
    PYXDBManager* m = kmglobal::registryManager(h);
    std::unique_ptr<PYXDBIterator> it(m->getCRLIterator());
    std::unique_ptr<PYXASNCRLRecord> first(m->getCRLNextRecord(*it));
    EXPECT_NE(first, nullptr) << "the CRL entry";
    PYXKM_CloseKeyDb(h);
}

TEST_F(KMKeyRingConversion, LongPasswordsFound) {
    const std::string forty = "0123456789012345678901234567890123456789";
    ASSERT_EQ(KMCMS_Kdb2Kyr(path("keys.kdb").c_str(), "dbpw", path("k.kyr").c_str(),
                            forty.substr(0, 32).c_str()),
              0);
    char out[129];
    EXPECT_EQ(KMWEBDB_DetectRealPassword(path("k.kyr").c_str(), forty.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), forty.substr(0, 32)) << "the third attempt";
    EXPECT_EQ(KMWEBDB_DetectRealPassword(path("none.kyr").c_str(), forty.c_str(), out, sizeof out),
              19);
    EXPECT_EQ(PYXKM_Kyr2Kdb(path("k.kyr").c_str(), forty.c_str(), path("long.kdb").c_str(), "pw"),
              0);
}

}  // namespace
