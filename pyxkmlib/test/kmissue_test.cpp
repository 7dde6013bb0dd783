// Issued certificates, their serial numbers and validity, the browser's
// signed public key and challenge, and renewals, checked against openssl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "kmbuild.h"
#include "kmcerttestutil.h"

namespace {

using kmtest::bytes;
using kmtest::contains;
using kmtest::listed;
using kmtest::trimmed;
using kmtest::n;
using kmtest::Subject;
using kmtest::u;

class KMIssue : public kmtest::CertDb {
protected:
    void SetUp() override {
        kmtest::CertDb::SetUp();
        ASSERT_EQ(selfSigned("issuer", 1, 0, "Issuer", 3650, path("s.pem").c_str(), 1), 0);
        inDir("openssl req -new -newkey rsa:1024 -nodes -keyout k.pem -subj /CN=Client/O=Org/C=US"
              " -md5 -addext subjectAltName=DNS:client.example -out q.pem");
        m_request = der("q.pem", "req");
    }
    // Issues under label; the certificate's DER, empty on failure.
    int issue(const char* label, const char* serial, std::string* out, int version = 2,
              unsigned days = 30, const char* fileName = nullptr, PYXKM_BOOL base64 = 1) {
        unsigned char* data = nullptr;
        unsigned int length = 0;
        int rc = PYXKM_IssueCert(m_db, u(m_request), n(m_request), label, version,
                                 reinterpret_cast<const unsigned char*>(serial), days, fileName,
                                 base64, &data, &length);
        if (out)
            *out = bytes(data, length);
        PYXKM_Free(data);
        return rc;
    }
    // openssl's reading of the serial ("serial=..." without the name).
    std::string serialOf(const std::string& certificate) {
        put("serial.der", certificate);
        std::string s = trimmed(inDirQuiet("openssl x509 -inform DER -in serial.der -noout -serial"));
        std::string out;
        for (char c : s.substr(s.find('=') + 1))
            if (c != '\\' && c != '\n')
                out += c;  // openssl folds long serials
        return out;
    }
    std::string m_request;
};

TEST_F(KMIssue, ARequestOfOpensslUnderTheSelfSignedIssuer) {
    std::string certificate;
    ASSERT_EQ(issue("issuer", "0x01ff", &certificate, 2, 30, path("c.pem").c_str()), 0);
    EXPECT_EQ(der("c.pem"), certificate) << "file and data hold one certificate";
    inDir("openssl verify -CAfile s.pem c.pem");
    std::string text = inDir("openssl x509 -in c.pem -noout -text");
    for (const char* part : {"Version: 3 (0x2)", "Signature Algorithm: md5WithRSAEncryption",
                             "Issuer: C = US, O = Org, CN = Issuer",
                             "Subject: CN = Client, O = Org, C = US"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    EXPECT_FALSE(contains(text, "X509v3")) << "no extension of the request is carried over";
    EXPECT_EQ(inDirQuiet("openssl x509 -in c.pem -noout -pubkey"),
              inDirQuiet("openssl pkey -in k.pem -pubout"));
}

TEST_F(KMIssue, SerialNumbers) {
    std::string hex140 = "0x7f";
    while (hex140.size() < 140) hex140 += "ab";
    std::string hex64 = "7F";
    for (int i = 0; i < 63; ++i) hex64 += "AB";
    std::string plain70(70, 'a');
    std::string plain64;
    for (int i = 0; i < 64; ++i) plain64 += "61";
    struct Case {
        const char* name;
        std::string text;
        std::string serial;  // as openssl prints it
    };
    const Case cases[] = {
        {"two hex bytes", "0x01ff", "01FF"},
        {"a zero byte", "0x00", "00"},
        {"a pair that is no hex", "0x0g", "30783067"},
        {"a plain text", "1234", "31323334"},
        {"a redundant leading zero", "0x0001", "01"},
        {"a zero that keeps the value positive", "0x00ff", "FF"},
        {"a hex text of 140 characters", hex140, hex64},
        {"a plain text of 70 characters", plain70, plain64},
        {"an odd-length hex text", "0x123", "3078313233"},
    };
    for (const Case& c : cases) {
        std::string certificate;
        ASSERT_EQ(issue("issuer", c.text.c_str(), &certificate), 0) << c.name;
        EXPECT_EQ(serialOf(certificate), c.serial) << c.name;
    }
    // openssl prints 00 FF as FF: the content octets tell the two apart.
    std::string certificate;
    ASSERT_EQ(issue("issuer", "0x00ff", &certificate), 0);
    put("serial.der", certificate);
    EXPECT_TRUE(contains(inDirQuiet("openssl asn1parse -inform DER -in serial.der | head -5"),
                         "INTEGER           :FF"));
}

TEST_F(KMIssue, RandomSerialsArePositiveEightByteNumbers) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string certificate;
        ASSERT_EQ(issue("issuer", i % 2 ? "" : nullptr, &certificate), 0);
        std::string serial = serialOf(certificate);
        EXPECT_EQ(serial.size(), 16u) << serial;
        EXPECT_NE(serial[0], '-') << serial;
        EXPECT_LT(std::strtoul(serial.substr(0, 2).c_str(), nullptr, 16), 0x80ul) << serial;
        EXPECT_GT(std::strtoul(serial.substr(0, 2).c_str(), nullptr, 16), 0ul) << serial;
        seen.insert(serial);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST_F(KMIssue, IssuerSelectionAndChecks) {
    std::string ca = der("s.pem");
    inDir("openssl req -x509 -newkey rsa:1024 -nodes -keyout o.key -out o.pem -days 30"
          " -subj /CN=Only -sha1");
    std::string only = der("o.pem");
    ASSERT_EQ(PYXKM_StoreCACert(m_db, u(only), n(only), "certificate only"), 0);
    ASSERT_EQ(selfSigned("second", 0, 0, "Second", 3650), 0);
    PYXKM_DB_HANDLE unregistered = reinterpret_cast<PYXKM_DB_HANDLE>(&ca);
    struct Case {
        const char* name;
        PYXKM_DB_HANDLE handle;
        const char* label;
        int version;
        unsigned days;
        std::string request;
        int expected;
        const char* issuerCN;  // of the certificate made
    };
    const Case cases[] = {
        {"the default key for no label", m_db, nullptr, 0, 30, m_request, 0, "Issuer"},
        {"a label", m_db, "second", 0, 30, m_request, 0, "Second"},
        {"a certificate without a key", m_db, "certificate only", 0, 30, m_request,
         PYXKM_ERR_KEYREC_PRIVATE_KEY_NULL, nullptr},
        {"a label nobody carries", m_db, "nobody", 0, 30, m_request,
         PYXKM_ERR_KEYREC_PRIVATE_KEY_NULL, nullptr},
        {"7301 days before the database", unregistered, "issuer", 0, 7301, m_request,
         PYXKM_ERR_EXPIRE_DAYS_TOO_LARGE, nullptr},
        {"version 3 before the database", unregistered, "issuer", 3, 30, m_request,
         PYXKM_ERR_VALIDATION_KEY_WRONG_VERSION, nullptr},
        {"an unregistered handle", unregistered, "issuer", 0, 30, m_request,
         PYXKM_ERR_INVALID_DB_HANDLE, nullptr},
        {"a malformed request", m_db, "issuer", 0, 30, m_request.substr(0, 40), -1, nullptr},
        {"7300 days outlive the issuer", m_db, "issuer", 0, 7300, m_request,
         PYXKM_ERR_VALIDATION_KEY_VALIDITY_PERIOD, nullptr},
    };
    for (const Case& c : cases) {
        unsigned char* data = reinterpret_cast<unsigned char*>(1);
        unsigned int length = 3;
        int rc = PYXKM_IssueCert(c.handle, u(c.request), n(c.request), c.label, c.version,
                                 nullptr, c.days, nullptr, 0, &data, &length);
        if (c.expected < 0)
            EXPECT_NE(rc, 0) << c.name;
        else
            EXPECT_EQ(rc, c.expected) << c.name;
        if (c.issuerCN && rc == 0) {
            put("i.der", bytes(data, length));
            EXPECT_TRUE(contains(inDir("openssl x509 -inform DER -in i.der -noout -issuer"),
                                 std::string("CN = ") + c.issuerCN))
                << c.name;
        }
        if (rc != 0 && c.expected != PYXKM_ERR_EXPIRE_DAYS_TOO_LARGE &&
            c.expected != PYXKM_ERR_VALIDATION_KEY_WRONG_VERSION) {
            EXPECT_EQ(data, nullptr) << c.name;
        }
        if (rc == 0)
            PYXKM_Free(data);
    }
    // Without a default key there is no issuer for a null label.
    ASSERT_EQ(PYXKM_DeleteKey(m_db, "issuer"), 0);
    EXPECT_EQ(issue(nullptr, nullptr, nullptr), PYXKM_ERR_KEYREC_PRIVATE_KEY_NULL);
}

TEST_F(KMIssue, AFileThatCannotBeWrittenStillFillsTheData) {
    struct Case {
        const char* name;
        PYXKM_BOOL base64;
    };
    const Case cases[] = {{"DER", 0}, {"armour", 1}};
    for (const Case& c : cases) {
        std::string certificate;
        EXPECT_EQ(issue("issuer", "0x01", &certificate, 0, 30, path("missing/c.pem").c_str(),
                        c.base64),
                  PYXKM_ERR_FILE_OPEN_TO_WRITE)
            << c.name;
        EXPECT_FALSE(certificate.empty()) << c.name;
        put("c.der", certificate);
        EXPECT_TRUE(succeeds("openssl x509 -inform DER -in c.der -noout")) << c.name;
    }
    ASSERT_EQ(issue("issuer", "0x02", nullptr, 0, 30, path("c2.der").c_str(), 0), 0);
    inDir("openssl verify -CAfile s.pem c2.der");
}

// ---- Validity under an issuer (the builders) ----

class KMIssuedValidity : public ::testing::Test {
protected:
    static void set(PYXASNValidity& v, long from, long to) {
        KMCMS_SetTime(from, v.notBefore);
        KMCMS_SetTime(to, v.notAfter);
    }
    static long seconds(const PYXASNMarritTime& t) {
        std::time_t value = 0;
        EXPECT_EQ(t.get_value(value), 0);
        return static_cast<long>(value);
    }
};

TEST_F(KMIssuedValidity, UnderAnIssuer) {
    const long now = static_cast<long>(std::time(nullptr));
    const long day = 86400;
    struct Case {
        const char* name;
        long issuerFrom;
        long issuerTo;
        unsigned days;
        int expected;
        long from;  // -1: a day before the call
        long to;    // -1: days after the call
    };
    const Case cases[] = {
        {"0 days: one second before the issuer's end", now - 100 * day, now + 10 * day, 0, 0, -1,
         now + 10 * day - 1},
        {"30 days past the issuer's end", now - 100 * day, now + 10 * day, 30,
         PYXKM_ERR_VALIDATION_KEY_VALIDITY_PERIOD, 0, 0},
        {"an issuer made less than a day ago", now - 3600, now + 100 * day, 5, 0,
         now - 3600 + 1, -1},
        {"0 days under a long issuer is a year", now - 3 * day, now + 1000 * day, 0, 0, -1, -2},
        {"an expired issuer", now - 100 * day, now - 10, 5, PYXKM_ERR_VALIDATION_KEY_VALIDITY, 0,
         0},
        {"an issuer not yet valid", now + day, now + 100 * day, 5,
         PYXKM_ERR_VALIDATION_KEY_VALIDITY, 0, 0},
    };
    for (const Case& c : cases) {
        kmtest::TraceCapture trace;
        PYXASNValidity issuer, made;
        set(issuer, c.issuerFrom, c.issuerTo);
        long before = static_cast<long>(std::time(nullptr));
        int rc = 0;
        try {
            KMCMS_MakeValidity(c.days, issuer, made);
        } catch (int code) {
            rc = code;
        }
        long after = static_cast<long>(std::time(nullptr));
        EXPECT_EQ(rc, c.expected) << c.name;
        std::string restrict = "KMCMS_MakeValidity: restrict validity from " +
                               std::to_string(c.issuerFrom) + " to " + std::to_string(c.issuerTo) +
                               ", issued from ";
        bool traced = false;
        for (const std::string& t : trace.texts()) traced |= t.rfind(restrict, 0) == 0;
        EXPECT_EQ(traced, rc == PYXKM_ERR_VALIDATION_KEY_VALIDITY_PERIOD) << c.name;
        if (rc != 0)
            continue;
        long from = seconds(made.notBefore);
        long to = seconds(made.notAfter);
        if (c.from == -1) {
            EXPECT_GE(from, before - day) << c.name;
            EXPECT_LE(from, after - day) << c.name;
        } else {
            EXPECT_EQ(from, c.from) << c.name;
        }
        if (c.to == -1) {
            EXPECT_GE(to, before + c.days * day) << c.name;
            EXPECT_LE(to, after + c.days * day) << c.name;
        } else if (c.to == -2) {
            EXPECT_GE(to, before + 365 * day) << c.name;
            EXPECT_LE(to, after + 365 * day) << c.name;
        } else {
            EXPECT_EQ(to, c.to) << c.name;
        }
    }
}

TEST_F(KMIssuedValidity, TimesAfter2049AreGeneralized) {
    struct Case {
        const char* name;
        long time;
        int alternative;  // selected alternative of the time
    };
    const Case cases[] = {
        {"2049-12-31 23:59:59", 2524607999L, 0},
        {"2050-01-01 00:00:00", 2524608000L, 1},
    };
    for (const Case& c : cases) {
        PYXASNMarritTime t;
        KMCMS_SetTime(c.time, t);
        std::time_t back = 0;
        ASSERT_EQ(t.get_value(back), 0);
        EXPECT_EQ(static_cast<long>(back), c.time) << c.name;
        EXPECT_EQ(t.selected(), c.alternative) << c.name;
    }
}

// ---- The certificate builders ----

class KMBuilders : public kmtest::CertDb {
protected:
    static int selfSignedBuilder(int version, unsigned days, PYXBuffer& certificate,
                                 const char* cn = "Builder") {
        Subject subject(cn, "Org", "US");
        PYXBuffer key;
        try {
            PYXASNx500Name name;
            KMCMS_MakeX500Name(*subject.get(), name);
            KMCMS_MakeSelfSignedCertificate(version, 1024, name, days, nullptr, 0, certificate,
                                            key);
        } catch (int code) {
            return code;
        }
        return 0;
    }
};

TEST_F(KMBuilders, SelfSignedCertificates) {
    struct Case {
        const char* name;
        int version;
        unsigned days;
        int expected;
        long life;  // notAfter - notBefore, in days
    };
    const Case cases[] = {
        {"0 days are a year", 0, 0, 0, 366},
        {"7300 days", 2, 7300, 0, 7301},
        {"7301 days", 0, 7301, PYXKM_ERR_EXPIRE_DAYS_TOO_LARGE, 0},
        {"version selector 3", 3, 30, PYXKM_ERR_VALIDATION_KEY_WRONG_VERSION, 0},
        {"version selector -1", -1, 30, PYXKM_ERR_VALIDATION_KEY_WRONG_VERSION, 0},
    };
    for (const Case& c : cases) {
        PYXBuffer der;
        EXPECT_EQ(selfSignedBuilder(c.version, c.days, der), c.expected) << c.name;
        if (c.expected != 0)
            continue;
        PYXASNx509Certificate certificate;
        PYXASNUtility::setDEREncoding(der.get(), certificate);
        const PYXASNTBSCertificate& tbs = certificate.tbsCertificate;
        std::time_t from = 0, to = 0;
        ASSERT_EQ(tbs.validity.notBefore.get_value(from), 0);
        ASSERT_EQ(tbs.validity.notAfter.get_value(to), 0);
        EXPECT_EQ((to - from) / 86400, c.life) << c.name;
        EXPECT_FALSE(tbs.issuerUniqueID.is_present()) << c.name;
        EXPECT_FALSE(tbs.subjectUniqueID.is_present()) << c.name;
        EXPECT_FALSE(tbs.extensions.is_present()) << c.name;
        EXPECT_EQ(PYXASNObject::compare(tbs.signature, certificate.signatureAlgorithm), 0)
            << c.name;
        put("b.der", std::string(reinterpret_cast<const char*>(der.getValue()), der.getLength()));
        std::string parsed = inDirQuiet("openssl asn1parse -inform DER -in b.der");
        size_t md5 = parsed.find(":md5WithRSAEncryption");
        ASSERT_NE(md5, std::string::npos) << c.name;
        EXPECT_TRUE(contains(parsed.substr(md5, 80), "NULL")) << c.name;
    }
}

TEST_F(KMBuilders, CharactersANameCannotHoldBecomeQuestionMarks) {
    PYXBuffer der;
    ASSERT_EQ(selfSignedBuilder(0, 30, der, "Caf\xc3\xa9"), 0);
    put("n.der", std::string(reinterpret_cast<const char*>(der.getValue()), der.getLength()));
    EXPECT_TRUE(contains(inDirQuiet("openssl x509 -inform DER -in n.der -noout -subject"),
                         "CN = Caf??"));
}

// ---- The browser's signed public key and challenge ----

class KMSpkac : public kmtest::CertDb {
protected:
    void SetUp() override {
        kmtest::CertDb::SetUp();
        inDir("openssl genrsa -out k.pem 1024 && openssl spkac -key k.pem -challenge abc"
              " | sed 's/^SPKAC=//' | openssl base64 -d -A > spkac.der");
        m_spkac = file("spkac.der");
    }
    std::string m_spkac;
};

TEST_F(KMSpkac, DecodedAndIssued) {
    unsigned char* key = nullptr;
    unsigned int keyLength = 0;
    char* challenge = nullptr;
    unsigned char* signature = nullptr;
    unsigned int signatureLength = 0;
    ASSERT_EQ(PYXKM_DecodeSignedPublicKeyAndChallenge(u(m_spkac), n(m_spkac), &key, &keyLength,
                                                      &challenge, &signature, &signatureLength),
              0);
    EXPECT_STREQ(challenge, "abc");
    std::string publicKey = inDirQuiet("openssl pkey -in k.pem -pubout -outform DER");
    EXPECT_EQ(bytes(key, keyLength), publicKey);
    // The last element openssl shows is the signature's BIT STRING.
    std::string parsed = inDirQuiet("openssl asn1parse -inform DER -in spkac.der | tail -1");
    ASSERT_TRUE(contains(parsed, "BIT STRING")) << parsed;
    long offset = std::strtol(parsed.c_str(), nullptr, 10);
    long header = std::strtol(parsed.substr(parsed.find("hl=") + 3).c_str(), nullptr, 10);
    long length = std::strtol(parsed.substr(parsed.find("l=", parsed.find("hl=") + 3) + 2).c_str(),
                              nullptr, 10);
    EXPECT_EQ(bytes(signature, signatureLength), m_spkac.substr(offset + header + 1, length - 1));
    PYXKM_Free(challenge);
    PYXKM_Free(signature);

    ASSERT_EQ(PYXKM_DecodeSignedPublicKeyAndChallenge(u(m_spkac), n(m_spkac), nullptr, nullptr,
                                                      nullptr, nullptr, nullptr),
              0)
        << "every output null only checks the decoding";

    ASSERT_EQ(selfSigned("issuer", 1, 0, "Issuer", 365, path("s.pem").c_str(), 1), 0);
    Subject subject("Browser", "Org", "US");
    unsigned char* data = nullptr;
    unsigned int length2 = 0;
    const unsigned char serial[] = {0x00, 0x00, 0x42};
    ASSERT_EQ(PYXKM_IssueCertWithSubjectInfo(m_db, subject.get(), key, keyLength, nullptr, 2,
                                             serial, sizeof serial, 30, nullptr, 0, &data,
                                             &length2),
              0);
    put("b.der", bytes(data, length2));
    PYXKM_Free(data);
    PYXKM_Free(key);
    EXPECT_EQ(inDirQuiet("openssl x509 -inform DER -in b.der -noout -modulus"),
              inDirQuiet("openssl rsa -in k.pem -noout -modulus"));
    EXPECT_EQ(trimmed(inDirQuiet("openssl x509 -inform DER -in b.der -noout -serial")),
              "serial=42");
    inDir("openssl verify -CAfile s.pem b.der");
}

TEST_F(KMSpkac, BadInputAndSerialBytes) {
    struct Case {
        const char* name;
        std::string data;
        int expected;  // -1: any failure
    };
    const Case cases[] = {
        {"empty", "", PYXKM_ERR_NULL_PARAMETER},
        {"cut short", m_spkac.substr(0, m_spkac.size() / 2), -1},
        {"not a sequence", "\x04\x01x", -1},
    };
    for (const Case& c : cases) {
        unsigned char* key = reinterpret_cast<unsigned char*>(1);
        unsigned int keyLength = 9;
        char* challenge = reinterpret_cast<char*>(1);
        int rc = PYXKM_DecodeSignedPublicKeyAndChallenge(
            c.data.empty() ? nullptr : u(c.data), n(c.data), &key, &keyLength, &challenge,
            nullptr, nullptr);
        if (c.expected < 0)
            EXPECT_NE(rc, 0) << c.name;
        else
            EXPECT_EQ(rc, c.expected) << c.name;
        if (c.expected != PYXKM_ERR_NULL_PARAMETER) {
            EXPECT_EQ(key, nullptr) << c.name;
            EXPECT_EQ(keyLength, 0u) << c.name;
            EXPECT_EQ(challenge, nullptr) << c.name;
        }
    }

    ASSERT_EQ(selfSigned("issuer", 1, 0, "Issuer", 365), 0);
    std::string publicKey = inDirQuiet("openssl pkey -in k.pem -pubout -outform DER");
    Subject subject("Browser", "Org", "US");
    Subject noCN(nullptr, "Org", "US");
    struct SerialCase {
        const char* name;
        std::string serial;
        const PYXKM_DNItem* subject;
        int expected;
        const char* printed;  // openssl's serial line
    };
    const SerialCase serials[] = {
        {"a negative value stays negative", std::string("\xff\x80", 2), subject.get(), 0,
         "serial=-80"},
        {"64 bytes", std::string(64, '\x11'), subject.get(), 0, nullptr},
        {"65 bytes", std::string(65, '\x11'), subject.get(), PYXKM_ERR_PARAMETER, nullptr},
        {"no common name", "\x01", noCN.get(), PYXKM_ERR_DN_CN_NULL, nullptr},
    };
    for (const SerialCase& c : serials) {
        unsigned char* data = nullptr;
        unsigned int length = 0;
        int rc = PYXKM_IssueCertWithSubjectInfo(m_db, c.subject, u(publicKey), n(publicKey),
                                                nullptr, 0, u(c.serial), n(c.serial), 30,
                                                nullptr, 0, &data, &length);
        EXPECT_EQ(rc, c.expected) << c.name;
        if (rc == 0 && c.printed) {
            put("n.der", bytes(data, length));
            EXPECT_EQ(trimmed(inDirQuiet("openssl x509 -inform DER -in n.der -noout -serial")),
                      c.printed)
                << c.name;
        }
        PYXKM_Free(data);
    }
}

// ---- Renewal ----

class KMRenewal : public kmtest::CertDb {
protected:
    void SetUp() override {
        kmtest::CertDb::SetUp();
        inDir("openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -days 30"
              " -subj /CN=Renew-CA -sha1 -addext basicConstraints=critical,CA:true"
              " && openssl req -x509 -newkey rsa:1024 -nodes -keyout ca2.key -out ca2.pem"
              " -days 30 -subj /CN=Other-CA -sha1 -addext basicConstraints=critical,CA:true");
        std::string ca = der("ca.pem");
        ASSERT_EQ(PYXKM_StoreCACert(m_db, u(ca), n(ca), "ca"), 0);
        std::string ca2 = der("ca2.pem");
        ASSERT_EQ(PYXKM_StoreCACert(m_db, u(ca2), n(ca2), "ca2"), 0);
        put("r.der", request("server", "Server"));
        // Frozen clocks an hour back, so that two certificates can share a start.
        s_base = static_cast<long>(std::time(nullptr)) - 3600;
        inDir(sign("ca", "now.pem", 0));
        std::string now = der("now.pem");
        ASSERT_EQ(PYXKM_ReceiveCert(m_db, u(now), n(now), 1), 0);
    }
    // openssl signs the request under a clock frozen at the base time plus later.
    static std::string sign(const char* ca, const char* out, long later) {
        return "TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f \"$(TZ=UTC date -d @" +
               std::to_string(s_base + later) + " '+%Y-%m-%d %H:%M:%S')\" " +
               "openssl x509 -req -inform DER -in r.der -CA " + ca + ".pem -CAkey " + ca +
               ".key -sha1 -days 20 -set_serial " + std::to_string(++s_serial) + " -out " + out;
    }
    struct Record {
        unsigned id;
        std::string label;
        unsigned trusted, isDefault;
        std::string certificate;
    };
    Record record(const char* label) {
        PYXKM_KeyItem* item = nullptr;
        EXPECT_EQ(PYXKM_GetKeyItemByLabel(m_db, label, &item), 0);
        Record r{item->recordID, item->label, item->isTrusted, item->isDefault,
                 bytes(item->certList->item->der, item->certList->item->derLen)};
        PYXKM_FreeKeyItem(item);
        return r;
    }
    static int s_serial;
    static long s_base;
};
int KMRenewal::s_serial = 100;
long KMRenewal::s_base = 0;

TEST_F(KMRenewal, ChecksAndRenewals) {
    const long twoDays = 2 * 86400;
    inDir(sign("ca", "later.pem", twoDays) + " && " + sign("ca2", "other.pem", twoDays) + " && " +
          sign("ca", "same.pem", 0));
    struct Case {
        const char* name;
        const char* file;
        PYXKM_BOOL renewal;
        bool replaced;
    };
    // One line after another: each renewal changes what the next sees.
    const Case cases[] = {
        {"another issuer", "other.pem", 0, false},
        {"the same start", "same.pem", 0, true},
        {"the same issuer two days later", "later.pem", 1, true},
    };
    for (const Case& c : cases) {
        std::string certificate = der(c.file);
        Record before = record("server");
        PYXKM_BOOL answer = 7;
        EXPECT_EQ(PYXKM_CheckCertAsRenewal(m_db, u(certificate), n(certificate), &answer), 0)
            << c.name;
        EXPECT_EQ(answer, c.renewal) << c.name;
        EXPECT_EQ(PYXKM_RenewCert(m_db, u(certificate), n(certificate)), 0) << c.name;
        Record after = record("server");
        EXPECT_EQ(after.certificate == certificate, c.replaced) << c.name;
        EXPECT_EQ(after.id, before.id) << c.name;
        EXPECT_EQ(after.label, before.label) << c.name;
        EXPECT_EQ(after.trusted, before.trusted) << c.name;
        EXPECT_EQ(after.isDefault, before.isDefault) << c.name;
    }
}

TEST_F(KMRenewal, ACertificateOnlyRecordIsNotRenewed) {
    inDir("openssl req -newkey rsa:1024 -nodes -keyout o.key -out o.csr -subj /CN=Only"
          " && openssl x509 -req -in o.csr -CA ca.pem -CAkey ca.key -sha1 -days 10"
          " -set_serial 50 -out o.pem"
          " && FAKETIME_DONT_FAKE_MONOTONIC=1 faketime '+2 days' openssl x509 -req -in o.csr"
          " -CA ca.pem -CAkey ca.key -sha1 -days 10 -set_serial 51 -out o2.pem");
    std::string old = der("o.pem");
    ASSERT_EQ(PYXKM_StoreCACert(m_db, u(old), n(old), "only"), 0);
    std::string fresh = der("o2.pem");
    PYXKM_BOOL answer = 0;
    EXPECT_EQ(PYXKM_CheckCertAsRenewal(m_db, u(fresh), n(fresh), &answer), 0);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(PYXKM_RenewCert(m_db, u(fresh), n(fresh)), 0);
    EXPECT_EQ(record("only").certificate, old);
}

TEST_F(KMRenewal, BadCertificates) {
    std::string good = der("ca.pem");
    struct Case {
        const char* name;
        std::string data;
        bool nullAnswer;
        int expected;  // -1: any failure
    };
    const Case cases[] = {
        {"empty", "", false, PYXKM_ERR_NULL_PARAMETER},
        {"no answer", good, true, PYXKM_ERR_NULL_PARAMETER},
        {"cut short", good.substr(0, good.size() - 10), false, -1},
    };
    for (const Case& c : cases) {
        PYXKM_BOOL answer = 7;
        int rc = PYXKM_CheckCertAsRenewal(m_db, c.data.empty() ? nullptr : u(c.data), n(c.data),
                                          c.nullAnswer ? nullptr : &answer);
        int renewed = PYXKM_RenewCert(m_db, c.data.empty() ? nullptr : u(c.data), n(c.data));
        if (c.expected < 0) {
            EXPECT_NE(rc, 0) << c.name;
            EXPECT_EQ(answer, 0) << c.name << ": false before the decoding";
            EXPECT_NE(renewed, 0) << c.name;
        } else {
            EXPECT_EQ(rc, c.expected) << c.name;
        }
    }
}

}  // namespace
