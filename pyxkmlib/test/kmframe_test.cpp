// The export frame: trace texts, export checks, password copies, engines
// reached through the table, and nothing thrown out of an export.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "kmtestutil.h"
#include "pyxexception.h"
#include "pyxstdexcept.h"

namespace {

PYXKM_DB_HANDLE const kStale = reinterpret_cast<PYXKM_DB_HANDLE>(0x5a5a);

// What a scripted engine saw.
struct Seen {
    std::string password;
    std::string second;
    const char* copy = nullptr;
    int calls = 0;
};
Seen g_seen;

struct CheckCase {
    const char* name;
    std::function<int()> call;
    int expected;
};

TEST(KMFrame, ExportChecks) {
    PYXKM_DB_HANDLE h = kStale;
    pyxtest::TempDir dir;
    std::string missing = dir.file("missing.kdb");
    std::string present = dir.file("present.kdb");
    pyxtest::write_file(present, "x");
    PYXKM_KeyItem noItem{};
    PYXKM_ReqKeyItem noReq{};
    char out[64];
    const CheckCase cases[] = {
        {"create: no name", [&] { return PYXKM_CreateNewKeyDb(nullptr, "pw", 0, &h); }, 58},
        {"create: no password", [&] { return PYXKM_CreateNewKeyDb("k.kdb", nullptr, 0, &h); }, 58},
        {"create: no handle", [&] { return PYXKM_CreateNewKeyDb("k.kdb", "pw", 0, nullptr); }, 58},
        {"create: expiry past 32 bits",
         [&] { return PYXKM_CreateNewKeyDb("k.kdb", "pw", 0x80000000L, &h); }, 57},
        {"create: expiry below 32 bits",
         [&] { return PYXKM_CreateNewKeyDb("k.kdb", "pw", -0x80000001L, &h); }, 57},
        {"open: no name", [&] { return PYXKM_OpenKeyDb(nullptr, "pw", &h); }, 58},
        {"open: no password", [&] { return PYXKM_OpenKeyDb("k.kdb", nullptr, &h); }, 58},
        {"open: no handle", [&] { return PYXKM_OpenKeyDb("k.kdb", "pw", nullptr); }, 58},
        {"open request db: no name", [&] { return PYXKM_OpenReqKeyDb(nullptr, "pw", &h); }, 106},
        {"open request db: hidden name", [&] { return PYXKM_OpenReqKeyDb(".rdb", "pw", &h); }, 106},
        {"change: no name", [&] { return PYXKM_ChangeKeyDbPwd(nullptr, "a", "b", 0); }, 58},
        {"change: no old", [&] { return PYXKM_ChangeKeyDbPwd("k", nullptr, "b", 0); }, 58},
        {"change: no new", [&] { return PYXKM_ChangeKeyDbPwd("k", "a", nullptr, 0); }, 58},
        {"change: missing file",
         [&] { return PYXKM_ChangeKeyDbPwd(missing.c_str(), "a", "b", 0); }, 93},
        {"change: expiry past 32 bits",
         [&] { return PYXKM_ChangeKeyDbPwd(present.c_str(), "a", "b", 0x100000000L); }, 57},
        {"stash: no name", [&] { return PYXKM_StashKeyDbPwd(nullptr, "a"); }, 58},
        {"stash: no password", [&] { return PYXKM_StashKeyDbPwd("k", nullptr); }, 58},
        {"stash: missing file", [&] { return PYXKM_StashKeyDbPwd(missing.c_str(), "a"); }, 93},
        {"expiry: no name", [&] { return PYXKM_GetKeyDbPwdExpireTime(nullptr, "a", nullptr); }, 58},
        {"expiry: no password", [&] { return PYXKM_GetKeyDbPwdExpireTime("k", nullptr, nullptr); }, 58},
        {"kyr2kdb: no key ring", [&] { return PYXKM_Kyr2Kdb(nullptr, "a", "k", "b"); }, 58},
        {"kyr2kdb: no key-ring password", [&] { return PYXKM_Kyr2Kdb("r", nullptr, "k", "b"); }, 58},
        {"kyr2kdb: no database", [&] { return PYXKM_Kyr2Kdb("r", "a", nullptr, "b"); }, 58},
        {"kyr2kdb: no database password", [&] { return PYXKM_Kyr2Kdb("r", "a", "k", nullptr); }, 58},
        {"kdb2kyr: no database", [&] { return PYXKM_Kdb2Kyr(nullptr, "a", "r", "b"); }, 58},
        {"kdb2kyr: no database password", [&] { return PYXKM_Kdb2Kyr("k", nullptr, "r", "b"); }, 58},
        {"kdb2kyr: no key ring", [&] { return PYXKM_Kdb2Kyr("k", "a", nullptr, "b"); }, 58},
        {"kdb2kyr: no key-ring password", [&] { return PYXKM_Kdb2Kyr("k", "a", "r", nullptr); }, 58},
        {"insert key item: none", [&] { return PYXKM_InsertKeyItem(nullptr, nullptr); }, 58},
        {"insert key item: no certificate", [&] { return PYXKM_InsertKeyItem(nullptr, &noItem); }, 104},
        {"insert request item: none", [&] { return PYXKM_InsertReqKeyItem(nullptr, nullptr); }, 58},
        {"insert request item: no request",
         [&] { return PYXKM_InsertReqKeyItem(nullptr, &noReq); }, 58},
        {"stash name: no name", [&] { return PYXKM_GetKeyDbPwdStashFileName(nullptr, out); }, 106},
        {"request name: empty name", [&] { return PYXKM_GetReqDbFileName("", out); }, 106},
        {"crl name: hidden name", [&] { return PYXKM_GetCrlDbFileName(".kdb", out); }, 106},
        {"remove: no name", [&] { return PYXKM_RemoveKeyDb(nullptr); }, 58},
    };
    for (const CheckCase& c : cases) {
        h = kStale;
        std::strcpy(out, "stale");
        EXPECT_EQ(c.call(), c.expected) << c.name;
        EXPECT_TRUE(h == nullptr || h == kStale) << c.name;
        EXPECT_NE(std::string(out), "stale.rdb") << c.name;
    }
    // The handle is cleared whenever it is given.
    h = kStale;
    PYXKM_OpenKeyDb(nullptr, "pw", &h);
    EXPECT_EQ(h, nullptr);
    std::strcpy(out, "stale");
    PYXKM_GetReqDbFileName(nullptr, out);
    EXPECT_STREQ(out, "");
}

// The certificate and key engines test the handle (the decoder its data)
// before anything else.
TEST(KMFrame, EnginesRefuseANullHandleFirst) {
    const CheckCase cases[] = {
        {"new request", [&] { return PYXKM_CreateNewCertReq(0, 0, 0, 0, 0, 0, 0); }, 92},
        {"request again", [&] { return PYXKM_ReCreateCertReq(0, 0, 0, 0, 0); }, 92},
        {"store ca", [&] { return PYXKM_StoreCACert(0, 0, 0, 0); }, 92},
        {"receive", [&] { return PYXKM_ReceiveCert(0, 0, 0, 0); }, 92},
        {"self-signed", [&] { return PYXKM_CreateSelfSignedCert(0, 0, 0, 0, 0, 0, 0, 0, 0); }, 92},
        {"issue", [&] { return PYXKM_IssueCert(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, 92},
        {"issue with subject",
         [&] { return PYXKM_IssueCertWithSubjectInfo(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, 92},
        {"decode spkac", [&] { return PYXKM_DecodeSignedPublicKeyAndChallenge(0, 0, 0, 0, 0, 0, 0); }, 58},
        {"renewal check", [&] { return PYXKM_CheckCertAsRenewal(0, 0, 0, 0); }, 92},
        {"renew", [&] { return PYXKM_RenewCert(0, 0, 0); }, 92},
        {"insert", [&] { return PYXKM_InsertKey(0, 0, 0, 0, 0, 0, 0, 0); }, 92},
        {"insert request", [&] { return PYXKM_InsertReqKey(0, 0, 0, 0, 0, 0); }, 92},
        {"delete", [&] { return PYXKM_DeleteKey(0, 0); }, 92},
        {"delete request", [&] { return PYXKM_DeleteRequestKeyPair(0, 0); }, 92},
        {"labels", [&] { return PYXKM_GetKeyDbLabelList(0, 0); }, 92},
        {"request labels", [&] { return PYXKM_GetReqKeyDbLabelList(0, 0); }, 92},
        {"default item", [&] { return PYXKM_GetDefaultKeyItem(0, 0); }, 92},
        {"item", [&] { return PYXKM_GetKeyItemByLabel(0, 0, 0); }, 92},
        {"request item", [&] { return PYXKM_GetReqKeyItemByLabel(0, 0, 0); }, 92},
        {"item list", [&] { return PYXKM_GetKeyItemListByLabel(0, 0, 0); }, 92},
        {"by public key", [&] { return PYXKM_GetKeyItemsByPublicKey(0, 0, 0, 0); }, 92},
        {"key size", [&] { return PYXKM_GetKeySize(0, 0, 0); }, 92},
        {"trusted", [&] { return PYXKM_IsTrusted(0, 0, 0); }, 92},
        {"private key", [&] { return PYXKM_IsPrivateKeyPresent(0, 0, 0); }, 92},
    };
    for (const CheckCase& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
}

// A key ring that is not there reads as a wrong password, whatever its length.
TEST(KMFrame, KeyRingsAndCharacterSets) {
    const CheckCase cases[] = {
        {"a missing key ring", [&] { return PYXKM_Kyr2Kdb("r", "pw", "k", "pw"); }, 19},
        {"a missing key ring, long password",
         [&] { return PYXKM_Kyr2Kdb("r", "long password", "k", "pw"); }, 19},
    };
    for (const CheckCase& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    char text[] = "abc";
    PYXKM_A2E(text, 3);
    EXPECT_STREQ(text, "abc");
    PYXKM_E2A(text, 3);
    EXPECT_STREQ(text, "abc");
}

int keepCreate(const char*, const char* password, long, PYXKM_DB_HANDLE*) {
    g_seen.password = password;
    g_seen.copy = password;
    ++g_seen.calls;
    return 0;
}

int keepOpen(const char*, const char* password, PYXKM_DB_HANDLE*) {
    g_seen.password = password;
    g_seen.copy = password;
    ++g_seen.calls;
    return 0;
}

int keepChange(const char*, const char* oldPassword, const char* newPassword, long, long*) {
    g_seen.password = oldPassword;
    g_seen.second = newPassword;
    g_seen.copy = newPassword;
    ++g_seen.calls;
    return 0;
}

int keepKdb2Kyr(const char*, const char* keyDbPassword, const char*, const char* kyrPassword) {
    g_seen.password = keyDbPassword;
    g_seen.second = kyrPassword;
    g_seen.copy = kyrPassword;
    ++g_seen.calls;
    return 0;
}

// Reads what is left where the frame's copy was, once the export is gone.
__attribute__((noinline, no_sanitize_address)) std::string leftover(const char* p) {
    static char bytes[129];
    for (int i = 0; i < 129; ++i)
        bytes[i] = reinterpret_cast<const volatile char*>(p)[i];
    return std::string(bytes, sizeof bytes);
}

TEST(KMFrame, NewPasswordIsItsFirst128Characters) {
    kmtest::EngineScript script;
    script.table().createNewKeyDb = keepCreate;
    std::string longPassword(200, 'p');
    for (int i = 0; i < 200; ++i)
        longPassword[i] = static_cast<char>('a' + i % 26);
    PYXKM_DB_HANDLE h;
    g_seen = Seen{};
    ASSERT_EQ(PYXKM_CreateNewKeyDb("k.kdb", longPassword.c_str(), 0, &h), 0);
    EXPECT_EQ(g_seen.password, longPassword.substr(0, 128));
    EXPECT_EQ(leftover(g_seen.copy).find(longPassword.substr(0, 16)), std::string::npos);

    std::string exact(128, 'q');
    ASSERT_EQ(PYXKM_CreateNewKeyDb("k.kdb", exact.c_str(), 0, &h), 0);
    EXPECT_EQ(g_seen.password, exact);
}

TEST(KMFrame, CopiesAreWipedWhenTheExportReturns) {
    kmtest::EngineScript script;
    script.table().openKeyDb = keepOpen;
    script.table().changeKeyDbPwd = keepChange;
    script.table().kdb2Kyr = keepKdb2Kyr;
    pyxtest::TempDir dir;
    std::string file = dir.file("k.kdb");
    pyxtest::write_file(file, "x");
    PYXKM_DB_HANDLE h;

    g_seen = Seen{};
    ASSERT_EQ(PYXKM_OpenKeyDb(file.c_str(), "secret12", &h), 0);
    EXPECT_EQ(g_seen.password, "secret12") << "eight characters are used as they are";
    EXPECT_EQ(leftover(g_seen.copy).find("secret12"), std::string::npos);

    g_seen = Seen{};
    std::string newPassword(150, 'n');
    ASSERT_EQ(PYXKM_ChangeKeyDbPwd(file.c_str(), "old", newPassword.c_str(), 0), 0);
    EXPECT_EQ(g_seen.password, "old");
    EXPECT_EQ(g_seen.second, newPassword.substr(0, 128));
    EXPECT_EQ(leftover(g_seen.copy).find("nnnnnnnn"), std::string::npos);

    g_seen = Seen{};
    ASSERT_EQ(PYXKM_Kdb2Kyr(file.c_str(), "dbpw", "r.kyr", "ringpassword"), 0);
    EXPECT_EQ(g_seen.password, "dbpw");
    EXPECT_EQ(g_seen.second, "ringpassword");
    EXPECT_EQ(leftover(g_seen.copy).find("ringpass"), std::string::npos);
}

// A long password for a database that is not there ends in detection.
TEST(KMFrame, LongPasswordGoesThroughDetection) {
    kmtest::EngineScript script;
    script.table().openKeyDb = keepOpen;
    g_seen = Seen{};
    PYXKM_DB_HANDLE h = kStale;
    EXPECT_EQ(PYXKM_OpenKeyDb("/nonexistent/k.kdb", "a long password", &h), 93);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(g_seen.calls, 0);
}

struct ThrowCase {
    const char* name;
    void (*thrower)();
    int expected;
};

const ThrowCase kThrowCases[] = {
    {"duplicate label", [] { throw PYXDBException("f", 1, 574020, ""); }, 21},
    {"bad alloc", [] { throw PYXBadAlloc(); }, 71},
    {"handle code", [] { throw 92; }, 92},
    {"standard exception", [] { throw std::runtime_error("boom"); }, 1},
};

const ThrowCase* g_throw = nullptr;

TEST(KMFrame, NothingThrownLeavesAnExport) {
    kmtest::EngineScript script;
    script.table().deleteKey = [](PYXKM_DB_HANDLE, const char*) -> int {
        g_throw->thrower();
        return 0;
    };
    script.table().openKeyDb = [](const char*, const char*, PYXKM_DB_HANDLE*) -> int {
        g_throw->thrower();
        return 0;
    };
    PYXKM_DB_HANDLE h;
    for (const ThrowCase& c : kThrowCases) {
        g_throw = &c;
        EXPECT_EQ(PYXKM_DeleteKey(nullptr, "label"), c.expected) << c.name;
        EXPECT_EQ(PYXKM_OpenKeyDb("k.kdb", "pw", &h), c.expected) << c.name;
    }
}

TEST(KMFrame, TraceTextsOfTheTracedExports) {
    kmtest::TraceCapture trace;
    PYXKM_Init();
    PYXKM_CreateNewKeyDb(nullptr, nullptr, 0, nullptr);
    PYXKM_OpenKeyDb(nullptr, nullptr, nullptr);
    PYXKM_CloseKeyDb(nullptr);
    PYXKM_ChangeKeyDbPwd(nullptr, nullptr, nullptr, 0);
    PYXKM_StashKeyDbPwd(nullptr, nullptr);
    PYXKM_Kyr2Kdb(nullptr, nullptr, nullptr, nullptr);
    PYXKM_Kdb2Kyr(nullptr, nullptr, nullptr, nullptr);
    PYXKM_CreateNewCertReq(0, 0, 0, 0, 0, 0, 0);
    PYXKM_ReCreateCertReq(0, 0, 0, 0, 0);
    PYXKM_StoreCACert(0, 0, 0, 0);
    PYXKM_ReceiveCert(0, 0, 0, 0);
    PYXKM_CreateSelfSignedCert(0, 0, 0, 0, 0, 0, 0, 0, 0);
    PYXKM_IssueCert(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    PYXKM_IssueCertWithSubjectInfo(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    PYXKM_InsertKey(0, 0, 0, 0, 0, 0, 0, 0);
    PYXKM_InsertReqKey(0, 0, 0, 0, 0, 0);
    PYXKM_DeleteKey(0, 0);
    PYXKM_DeleteRequestKeyPair(0, 0);
    PYXKM_ImportKeys(0, 0, 0, 0);
    PYXKM_ImportKeysFromPFXFile(0, 0, 0);
    PYXKM_SetTrustStatus(0, 0, 0);
    PYXKM_SetDefaultKeyByLabel(0, 0);
    // Untraced exports add nothing.
    PYXKM_GetKeyDbLabelList(0, 0);
    PYXKM_RemoveKeyDb(nullptr);

    std::vector<std::string> expected;
    const char* texts[] = {
        "PYXKM_CreateNewKeyDb(const char* keyDbFileName, const char* keyDbPwd, const long "
        "expireTime, PYXKM_DB_HANDLE* keyDbHandle)",
        "PYXKM_OpenKeyDb(const char* keyDbFileName, const char* keyDbPwd, PYXKM_DB_HANDLE* "
        "keyDbHandle)",
        "PYXKM_CloseKeyDb(const PYXKM_DB_HANDLE)",
        "PYXKM_ChangeKeyDbPwd(const char *keyDbFileName, const char *oldKeyDbPwd, const char "
        "*newKeyDbPwd, const long newExpireTime)",
        "PYXKM_StashKeyDbPwd(const char* keyDbFileName, const char* keyDbPwd)",
        "PYXKM_Kyr2Kdb(const char * kyrFileName, const char * kyrPwd, const char* keyDbFileName, "
        "const char* keyDbPwd)",
        "PYXKM_Kdb2Kyr(const char* keyDbFileName, const char* keyDbPwd, const char * kyrFileName, "
        "const char * kyrPwd)",
        "PYXKM_CreateNewCertReq(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, const "
        "unsigned int keySize, const PYXKM_DNItem* subject, const char* certReqFileName, "
        "unsigned char** certReqData, unsigned int* certReqDataLen)",
        "PYXKM_ReCreateCertReq(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, const "
        "char* certReqFileName, unsigned char** certReqData, unsigned int* certReqDataLen)",
        "PYXKM_StoreCACert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData, "
        "const unsigned int certDataLen, const char* keyLabel)",
        "PYXKM_ReceiveCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData, "
        "const unsigned int certDataLen, const PYXKM_BOOL setAsDefault)",
        "PYXKM_CreateSelfSignedCert(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, "
        "const PYXKM_BOOL setAsDefault, const PYXKM_X509CERT_VERSION version, const unsigned int "
        "keySize, const PYXKM_DNItem* subject, const unsigned int numValidDays, const char* "
        "certFileName, const PYXKM_BOOL saveAsBase64EncodedData)",
        "PYXKM_IssueCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certReqData, "
        "const unsigned int certReqDataLen, const char* issuerKeyLabel, const "
        "PYXKM_X509CERT_VERSION version, const unsigned char* serialNumber, const unsigned int "
        "numValidDays, const char* certFileName, const PYXKM_BOOL saveAsBase64EncodedData, "
        "unsigned char** certData, unsigned int* certDataLen)",
        "PYXKM_IssueCertWithSubjectInfo()",
        "PYXKM_InsertKey(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, const unsigned "
        "int certBERLen, const unsigned char * certBER, const unsigned int epkiBERLen, const "
        "unsigned char* epkiBER, const PYXKM_BOOL isTrusted, const PYXKM_BOOL isDefault)",
        "PYXKM_InsertReqKey(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, const "
        "unsigned int certReqBERLen, const unsigned char * certReqBER, const unsigned int "
        "epkiBERLen, const unsigned char* epkiBER)",
        "PYXKM_DeleteKey(const PYXKM_DB_HANDLE keyDbHandle, const char * keyLabel)",
        "PYXKM_DeleteRequestKeyPair(const PYXKM_DB_HANDLE keyDbHandle, const char * keyLabel)",
        "PYXKM_ImportKeys(const PYXKM_DB_HANDLE keyDbHandle, const char* srcKeyDbFileName, const "
        "char* srcKeyDbPwd, const PYXKM_LabelList* keyLabelList)",
        "PYXKM_ImportKeysFromPFXFile(const PYXKM_DB_HANDLE keyDbHandle, const char* "
        "srcPFXFileName, const char* srcPFXFilePwd)",
        "PYXKM_SetTrustStatus(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, const "
        "PYXKM_BOOL isTrusted)",
        "PYXKM_SetDefaultKeyByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel)",
    };
    std::vector<std::string> all;
    // The engines' own records are not the exports'.
    for (const std::string& t : trace.ours())
        if (t.rfind("KMCMS_", 0) != 0)
            all.push_back(t);
    // PYXKM_Init's own steps lie between its two records.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.front(), "PYXKM_Init(void)");
    std::size_t initExit = 1;
    while (initExit < all.size() && all[initExit] != "PYXKM_Init(void)")
        ++initExit;
    ASSERT_LT(initExit, all.size());
    for (const char* t : texts) {
        expected.push_back(t);
        expected.push_back(t);
    }
    EXPECT_EQ(std::vector<std::string>(all.begin() + initExit + 1, all.end()), expected);
    // Entry records name the source; exit records name nothing, at line 0.
    for (const coretest::TraceRecord& r : trace.records()) {
        if (r.text.rfind("PYXKM_", 0) != 0)
            continue;
        if (r.event == PYXTRACE_EXIT) {
            EXPECT_EQ(r.file, "") << r.text;
            EXPECT_EQ(r.line, 0u) << r.text;
        } else {
            EXPECT_EQ(r.file, "kmexports.cpp") << r.text;
        }
    }
}

int g_insertCalls = 0;
unsigned g_certLen = 0, g_epkiLen = 0;
const unsigned char* g_epki = nullptr;

TEST(KMFrame, InsertKeyItemNeedsItsCertificateFlag) {
    kmtest::EngineScript script;
    script.table().insertKey = [](PYXKM_DB_HANDLE, const char*, unsigned certLen,
                                  const unsigned char*, unsigned epkiLen,
                                  const unsigned char* epki, PYXKM_BOOL, PYXKM_BOOL) -> int {
        ++g_insertCalls;
        g_certLen = certLen;
        g_epkiLen = epkiLen;
        g_epki = epki;
        return 0;
    };
    unsigned char der[3] = {1, 2, 3};
    unsigned char key[2] = {4, 5};
    PYXKM_CertItem cert{};
    cert.der = der;
    cert.derLen = 3;
    PYXKM_CertItemList node{&cert, nullptr};
    PYXKM_EPKIItem epki{};
    epki.der = key;
    epki.derLen = 2;
    PYXKM_KeyItem item{};
    item.certList = &node;
    item.epki = &epki;

    g_insertCalls = 0;
    EXPECT_EQ(PYXKM_InsertKeyItem(nullptr, &item), 104) << "flag 0, certificate in the list";
    EXPECT_EQ(g_insertCalls, 0);

    item.certPresent = 1;
    EXPECT_EQ(PYXKM_InsertKeyItem(nullptr, &item), 0);
    EXPECT_EQ(g_insertCalls, 1);
    EXPECT_EQ(g_certLen, 3u);
    EXPECT_EQ(g_epkiLen, 0u) << "no key without its flag";
    EXPECT_EQ(g_epki, nullptr);

    item.epkiPresent = 1;
    EXPECT_EQ(PYXKM_InsertKeyItem(nullptr, &item), 0);
    EXPECT_EQ(g_epkiLen, 2u);
    EXPECT_EQ(g_epki, key);

    node.item = nullptr;
    EXPECT_EQ(PYXKM_InsertKeyItem(nullptr, &item), 104);
}

std::vector<std::string> g_readers;

TEST(KMFrame, DecodeFileTriesTheSecondReaderOnlyAfterTheFirstFails) {
    kmtest::EngineScript script;
    unsigned char* out = nullptr;
    unsigned outLength = 0;
    script.table().base64ReadArmorFile = [](const char*, unsigned char**, unsigned*) -> int {
        g_readers.push_back("first");
        return 85;
    };
    script.table().base64ReadPEMFile = [](const char*, unsigned char**, unsigned*) -> int {
        g_readers.push_back("second");
        return 88;
    };
    g_readers.clear();
    EXPECT_EQ(PYXKM_Base64DecodeFileToBuf("f", &out, &outLength), 88);
    EXPECT_EQ(g_readers, (std::vector<std::string>{"first", "second"}));

    script.table().base64ReadArmorFile = [](const char*, unsigned char**, unsigned*) -> int {
        g_readers.push_back("first");
        return 0;
    };
    g_readers.clear();
    EXPECT_EQ(PYXKM_Base64DecodeFileToBuf("f", &out, &outLength), 0);
    EXPECT_EQ(g_readers, (std::vector<std::string>{"first"}));
}

TEST(KMFrame, MemoryFunctions) {
    EXPECT_EQ(PYXKM_Strdup(nullptr), nullptr);
    char* text = PYXKM_Strdup("label");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "label");
    PYXKM_Free(text);
    unsigned char* zeros = static_cast<unsigned char*>(PYXKM_Calloc(4, 4));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(zeros[i], 0);
    zeros = static_cast<unsigned char*>(PYXKM_Realloc(zeros, 64));
    ASSERT_NE(zeros, nullptr);
    PYXKM_Free(zeros);
    PYXKM_Free(PYXKM_Malloc(10));
    PYXKM_Free(nullptr);
}

}  // namespace
