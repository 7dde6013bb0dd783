// Records made by openssl through the typed storages: slot layout, the index
// kinds, the unique-key rules, resize, purge, older forms.
#include <gtest/gtest.h>

#include <algorithm>

#include "asnpkcs7.h"
#include "dbfiletestutil.h"
#include "filedbcrlstorage.h"
#include "filedbkeypairstorage.h"
#include "filedbkeystorage.h"
#include "pyxasnutility.h"

using dbtest::code_of;
using dbtest::der;
using dbtest::sh;
using KU = PYXDBManager::KeyUniqueIndex;
using KM = PYXDBManager::KeyMultiIndex;

namespace {

const std::string kPassword = "pw";

struct RecordsTest : ::testing::Test {
    pyxtest::TempDir dir;
    PYXDBConnectInfo::FILE rw = dbtest::info(kPassword);
    PYXDBConnectInfo::FILE ro = dbtest::info(kPassword, PYXDBConnectInfo::ACCESS_READONLY);

    PYXConstString name(const std::string& n) const { return PYXConstString(dir.file(n).c_str()); }
    std::string bytes(const std::string& n) const { return pyxtest::read_file(dir.file(n)); }
    std::string xxd(const std::string& n, long offset, long length) {
        std::string out = sh(dir.path(), "xxd -p -s " + std::to_string(offset) + " -l " +
                                             std::to_string(length) + " " + n);
        out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
        return out;
    }
    std::string md5(const std::string& n, int headBytes) {
        return sh(dir.path(), "(head -c " + std::to_string(headBytes) + " " + n + "; printf " +
                                  kPassword + ") | openssl md5 -r")
            .substr(0, 32);
    }
    FileDBKeyStorage* keys(const PYXDBConnectInfo::FILE& i) {
        if (!FileDBBinaryFile::exists(name("f.kdb")))
            FileDBKeyStorage::newFile(rw, name("f.kdb"));
        return FileDBKeyStorage::connectFile(i, name("f.kdb"));
    }
    void rehash(const std::string& n) {
        FileDBBinaryFile f(name(n), PYXDBConnectInfo::ACCESS_READWRITE);
        FileDBHeader h(rw.getKRYAlgorithmFactory(), f);
        h.setPasswordHeaderHash(dbtest::view(kPassword));
        h.setPasswordDatabaseHash(FileDBStorage::computePasswordDatabaseHash(
            f, dbtest::view(kPassword), rw.getKRYAlgorithmFactory(), h));
        h.write(f);
    }
    void patch(const std::string& n, std::size_t at, const std::string& with) {
        std::string b = bytes(n);
        b.replace(at, with.size(), with);
        pyxtest::write_file(dir.file(n), b);
    }
};

std::string hexOf(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string word(std::uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

TEST_F(RecordsTest, ACertificateGoesInAsRecordOneAndIsFoundByEveryIndexKind) {
    std::string cert = dbtest::make_certificate(dir.path(), "c", "/CN=record one/O=Test");
    sh(dir.path(), "openssl x509 -inform DER -in c.der -out c.pem");
    FileDBKeyStorage* s = keys(rw);
    auto record = dbtest::key_record(cert, "alice");
    s->insertRecord(*record);
    EXPECT_EQ(1u, PYXDBUtility::asnToRecordID(record->recordID));
    const std::string recordDer = der(*record);
    const long D = static_cast<long>(recordDer.size()), L = 5;
    EXPECT_EQ(std::to_string(80 + 5000) + "\n", sh(dir.path(), "stat -c %s f.kdb"));
    EXPECT_EQ("00000001", xxd("f.kdb", 20, 4));
    EXPECT_EQ("00000001" + std::string("00000001") + word(D), xxd("f.kdb", 80, 12));
    EXPECT_EQ(hexOf(recordDer), xxd("f.kdb", 92, D));
    EXPECT_EQ(word(L) + hexOf("alice") + "00000000" + "00000014", xxd("f.kdb", 92 + D, 4 + L + 8));
    for (long at : {80 + 44 + D + L, 80 + 68 + D + L, 80 + 92 + D + L, 80 + 116 + D + L})
        EXPECT_EQ("00000014", xxd("f.kdb", at, 4)) << at;
    std::string spki = sh(dir.path(),
                          "openssl x509 -pubkey -noout -in c.pem | openssl pkey -pubin "
                          "-outform DER | openssl sha1 -r")
                           .substr(0, 40);
    EXPECT_EQ(spki, xxd("f.kdb", 80 + 96 + D + L, 20));
    std::string tail = bytes("f.kdb").substr(80 + 140 + D + L);
    EXPECT_EQ(std::string(5000 - 140 - D - L, '\0'), tail);
    EXPECT_EQ(md5("f.kdb", 48), xxd("f.kdb", 48, 16));

    const PYXASNx509Certificate& c = record->getCertificate();
    PYXASNInteger id;
    PYXDBUtility::recordIDToASN(1, id);
    PYXASNIssuerAndSerialNumber isn;
    PYXASNUtility::getIssuerAndSerialNumber(c.tbsCertificate.issuer, c.tbsCertificate.serialNumber,
                                            isn);
    struct Unique {
        KU kind;
        const PYXASNObject* key;
    };
    const Unique unique[] = {{KU::RECORD_ID, &id},
                             {KU::LABEL, &record->label},
                             {KU::SIGNATURE, &c.signatureValue},
                             {KU::UNSIGNED_CERTIFICATE, &c.tbsCertificate},
                             {KU::ISSUER_AND_SERIAL_NUMBER, &isn}};
    for (const Unique& u : unique) {
        std::unique_ptr<PYXASNKeyRecord> back(s->getRecordByIndex(u.kind, *u.key));
        ASSERT_TRUE(back) << static_cast<int>(u.kind);
        EXPECT_EQ(recordDer, der(*back)) << static_cast<int>(u.kind);
        EXPECT_EQ(1u, s->getRecordCountByIndex(u.kind, *u.key));
    }
    struct Multi {
        KM kind;
        const PYXASNObject* key;
    };
    const Multi multi[] = {{KM::SUBJECT_NAME, &c.tbsCertificate.subject},
                           {KM::SUBJECT_PUBLIC_KEY_INFO, &c.tbsCertificate.subjectPublicKeyInfo}};
    for (const Multi& m : multi) {
        std::unique_ptr<PYXASNKeyRecordContainer> back(s->getRecordByIndex(m.kind, *m.key));
        ASSERT_EQ(1u, back->size());
        EXPECT_EQ(recordDer, der(*(*back)[0]));
        EXPECT_EQ(1u, s->getRecordCountByIndex(m.kind, *m.key));
    }
    std::string message;
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT,
              code_of([&] { s->getRecordByIndex(static_cast<KU>(5), id); }, &message));
    EXPECT_EQ("asnObj is invalid - wrong type", message);
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT,
              code_of([&] { s->getRecordByIndex(static_cast<KM>(2), id); }, &message));
    EXPECT_EQ("asnObj is invalid - wrong type", message);
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT,
              code_of([&] { s->getRecordByIndex(KU::LABEL, id); }, &message));
    EXPECT_EQ("asnObj type does not match index type - PYXASNLabelString", message);
    FileDBKeyStorage::disconnect(s, false);
}

TEST_F(RecordsTest, UniqueKeyRulesOfTheKeyFile) {
    std::string a = dbtest::make_certificate(dir.path(), "a", "/CN=same subject");
    std::string b = dbtest::make_certificate(dir.path(), "b", "/CN=same subject");
    FileDBKeyStorage* s = keys(rw);
    auto ra = dbtest::key_record(a, "a");
    s->insertRecord(*ra);
    const std::string before = bytes("f.kdb");
    EXPECT_EQ(PYXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE,
              code_of([&] { s->insertRecord(*dbtest::key_record(a, "new label")); }));
    EXPECT_EQ(PYXDB_ERR_DUP_UNIQUE_KEY_LABEL,
              code_of([&] { s->insertRecord(*dbtest::key_record(a, "a")); }));
    EXPECT_EQ(before, bytes("f.kdb"));
    auto rb = dbtest::key_record(b, "b");
    s->insertRecord(*rb);
    const PYXASNx500Name& subject = ra->getCertificate().tbsCertificate.subject;
    std::unique_ptr<PYXASNKeyRecordContainer> both(s->getRecordByIndex(KM::SUBJECT_NAME, subject));
    ASSERT_EQ(2u, both->size());
    EXPECT_EQ(der(*ra), der(*(*both)[0]));
    EXPECT_EQ(der(*rb), der(*(*both)[1]));

    // Updates: a missing label, a taken label, a kept ID.
    std::string message;
    EXPECT_EQ(PYXDB_ERR_UPDATE_RECORD_FAILED, code_of(
                                                  [&] {
                                                      auto r = dbtest::key_record(a, "nobody");
                                                      s->updateRecordByIndex(KU::LABEL, *r);
                                                  },
                                                  &message));
    EXPECT_EQ("no matching record", message);
    auto renamed = dbtest::key_record(b, "a");
    PYXDBUtility::recordIDToASN(2, renamed->recordID);
    EXPECT_EQ(PYXDB_ERR_DUP_UNIQUE_KEY_LABEL,
              code_of([&] { s->updateRecordByIndex(KU::RECORD_ID, *renamed); }));
    auto relabel = dbtest::key_record(b, "bee");
    PYXDBUtility::recordIDToASN(2, relabel->recordID);
    s->updateRecordByIndex(KU::RECORD_ID, *relabel);
    PYXASNLabelString bee;
    dbtest::set_label(bee, "bee");
    std::unique_ptr<PYXASNKeyRecord> found(s->getRecordByIndex(KU::LABEL, bee));
    ASSERT_TRUE(found);
    EXPECT_EQ(2u, PYXDBUtility::asnToRecordID(found->recordID));

    EXPECT_EQ(2u, s->deleteRecordByIndex(KM::SUBJECT_NAME, subject));
    EXPECT_EQ(0u, s->getRecordCountByIndex(KM::SUBJECT_NAME, subject));
    EXPECT_TRUE(s->getPurgeFlag());
    FileDBKeyStorage::disconnect(s, false);
    EXPECT_EQ("80\n", sh(dir.path(), "stat -c %s f.kdb"));
}

TEST_F(RecordsTest, KeyPairFileRules) {
    FileDBKeyPairStorage::newFile(rw, name("f.rdb"));
    FileDBKeyPairStorage* s = FileDBKeyPairStorage::connectFile(rw, name("f.rdb"));
    std::string req = dbtest::make_request(dir.path(), "r", "/CN=request");
    std::string key = dbtest::encrypted_key(dir.path());
    auto r = dbtest::key_pair_record(req, key, "one");
    s->insertRecord(*r);
    const long D = static_cast<long>(der(*r).size());
    EXPECT_EQ(word(3) + hexOf("one") + "00000014", xxd("f.rdb", 92 + D, 11));
    EXPECT_EQ(std::string(5000 - 40 - D - 3, '\0'), bytes("f.rdb").substr(80 + 40 + D + 3));
    EXPECT_EQ(PYXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO,
              code_of([&] { s->insertRecord(*dbtest::key_pair_record(req, key, "two")); }));
    const PYXASNSubjectPublicKeyInfo& spki =
        r->getKeyPair().certificationRequest.certificationRequestInfo.subjectPublicKeyInfo;
    for (int kind : {0, 1, 7}) {
        auto k = static_cast<PYXDBManager::KeyPairMultiIndex>(kind);
        for (auto& call :
             std::vector<std::function<void()>>{[&] { delete s->getRecordByIndex(k, spki); },
                                                [&] { s->getRecordCountByIndex(k, spki); },
                                                [&] { s->deleteRecordByIndex(k, spki); }}) {
            std::string message;
            EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, code_of(call, &message)) << kind;
            EXPECT_EQ("asnObj is invalid - wrong type", message);
        }
    }
    EXPECT_TRUE(
        s->deleteRecordByIndex(PYXDBManager::KeyPairUniqueIndex::SUBJECT_PUBLIC_KEY_INFO, spki));
    EXPECT_EQ(0u, s->getRecordCountByIndex(
                      PYXDBManager::KeyPairUniqueIndex::SUBJECT_PUBLIC_KEY_INFO, spki));
    FileDBKeyPairStorage::disconnect(s, false);
}

TEST_F(RecordsTest, CRLsByIssuerSignatureAndTBSCertList) {
    dbtest::TestCA ca(dir.path(), "ca1");
    dbtest::TestCA other(dir.path(), "ca2");
    FileDBCRLStorage::newFile(rw, name("f.crl"));
    FileDBCRLStorage* s = FileDBCRLStorage::connectFile(rw, name("f.crl"));
    auto first = dbtest::crl_record(ca.crl(), "first");
    auto second = dbtest::crl_record(ca.crl(), "second");
    auto third = dbtest::crl_record(other.crl(), "third");
    s->insertRecord(*first);
    s->insertRecord(*second);
    s->insertRecord(*third);
    const long D = static_cast<long>(der(*first).size());
    EXPECT_EQ(
        "00000001"
        "00000001" +
            word(D),
        xxd("f.crl", 80, 12));
    for (long at : {80 + 16 + D + 5, 80 + 40 + D + 5, 80 + 64 + D + 5})
        EXPECT_EQ("00000014", xxd("f.crl", at, 4)) << at;
    using CU = PYXDBManager::CRLUniqueIndex;
    using CM = PYXDBManager::CRLMultiIndex;
    std::unique_ptr<PYXASNCRLRecord> bySig(
        s->getRecordByIndex(CU::SIGNATURE, first->crl.signatureValue));
    ASSERT_TRUE(bySig);
    EXPECT_EQ(der(*first), der(*bySig));
    std::unique_ptr<PYXASNCRLRecord> byTbs(
        s->getRecordByIndex(CU::UNSIGNED_CRL, second->crl.tbsCertList));
    ASSERT_TRUE(byTbs);
    EXPECT_EQ(der(*second), der(*byTbs));
    const PYXASNx500Name& issuer = first->crl.tbsCertList.issuer;
    EXPECT_EQ(2u, s->getRecordCountByIndex(CM::ISSUER_NAME, issuer));
    std::string message;
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT,
              code_of([&] { delete s->getRecordByIndex(static_cast<CM>(1), issuer); }, &message));
    EXPECT_EQ("asnObj is invalid - wrong type", message);

    // The same TBSCertList under a new label and signature.
    std::string changed = dbtest::der(first->crl);
    changed.back() ^= 0x01;
    EXPECT_EQ(PYXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CRL,
              code_of([&] { s->insertRecord(*dbtest::crl_record(changed, "fourth")); }));
    EXPECT_EQ(PYXDB_ERR_DUP_UNIQUE_KEY_LABEL,
              code_of([&] { s->insertRecord(*dbtest::crl_record(changed, "first")); }));
    std::string changed2 = dbtest::der(first->crl);
    changed2.back() ^= 0x02;
    auto clash = dbtest::crl_record(changed2, "third");
    EXPECT_EQ(PYXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CERTIFICATE,
              code_of([&] { s->updateRecordByIndex(CU::LABEL, *clash); }));

    EXPECT_EQ(2u, s->deleteRecordByIndex(CM::ISSUER_NAME, issuer));
    EXPECT_EQ(0u, s->getRecordCountByIndex(CM::ISSUER_NAME, issuer));
    EXPECT_EQ(1u, s->getRecordCountByIndex(CM::ISSUER_NAME, third->crl.tbsCertList.issuer));
    FileDBCRLStorage::disconnect(s, false);
    s = FileDBCRLStorage::connectFile(ro, name("f.crl"));
    FileDBIterator it(FileDBCRLStorage::getClassName());
    std::unique_ptr<PYXASNCRLRecord> only(s->getRecordAt(it));
    ASSERT_TRUE(only);
    EXPECT_EQ(der(*third), der(*only));
    FileDBCRLStorage::disconnect(s, false);
}

TEST_F(RecordsTest, ResizeGrowsInStepsAndTheHeaderFollows) {
    std::string sans = "subjectAltName=DNS:host0.example.test";
    for (int i = 1; i < 320; ++i) sans += ",DNS:host" + std::to_string(i) + ".example.test";
    std::string big =
        dbtest::make_certificate(dir.path(), "big", "/CN=big", "-addext '" + sans + "'");
    std::string small = dbtest::make_certificate(dir.path(), "small", "/CN=small");
    FileDBKeyStorage* s = keys(rw);
    s->insertRecord(*dbtest::key_record(small, "small"));
    auto r = dbtest::key_record(big, "big");
    s->insertRecord(*r);
    FileDBKeyRecordFields f(rw.getKRYAlgorithmFactory(), *r, 1, 0);
    ASSERT_GT(f.getSize(), 5000u);
    std::uint32_t expected = 5000 + 1000 * ((f.getSize() - 5000 + 999) / 1000);
    EXPECT_EQ(expected, s->getHeader().getFixedRecordLength());
    auto third = dbtest::make_certificate(dir.path(), "third", "/CN=third");
    s->insertRecord(*dbtest::key_record(third, "third"));
    FileDBKeyStorage::disconnect(s, false);
    EXPECT_EQ(word(expected), xxd("f.kdb", 16, 4));
    s = keys(ro);
    EXPECT_EQ(3u, s->getMasterIndex().recordIDs.size());
    for (const char* label : {"small", "big", "third"}) {
        PYXASNLabelString l;
        dbtest::set_label(l, label);
        std::unique_ptr<PYXASNKeyRecord> back(s->getRecordByIndex(KU::LABEL, l));
        EXPECT_TRUE(back) << label;
    }
    FileDBKeyStorage::disconnect(s, false);

    struct Case {
        std::uint32_t required;
        std::uint32_t length;
    };
    const Case cases[] = {
        {expected, expected}, {expected + 1, expected + 1000}, {expected + 2001, expected + 3000}};
    for (const Case& c : cases) {
        s = keys(rw);
        s->resize(c.required);
        EXPECT_EQ(c.length, s->getHeader().getFixedRecordLength()) << c.required;
        FileDBKeyStorage::disconnect(s, false);
        s = keys(ro);
        EXPECT_EQ(3u, s->getMasterIndex().recordIDs.size());
        FileDBKeyStorage::disconnect(s, false);
    }
}

TEST_F(RecordsTest, PurgeKeepsTheSlotsInUseInOrder) {
    FileDBKeyStorage* s = keys(rw);
    for (const char* n : {"p1", "p2", "p3"})
        s->insertRecord(*dbtest::key_record(
            dbtest::make_certificate(dir.path(), n, std::string("/CN=") + n), n));
    PYXASNInteger two;
    PYXDBUtility::recordIDToASN(2, two);
    EXPECT_TRUE(s->deleteRecordByIndex(KU::RECORD_ID, two));
    EXPECT_FALSE(s->deleteRecordByIndex(KU::RECORD_ID, two));
    EXPECT_EQ("00000002", xxd("f.kdb", 80 + 5000, 4));
    FileDBKeyStorage::disconnect(s, false);
    EXPECT_EQ(std::to_string(80 + 2 * 5000) + "\n", sh(dir.path(), "stat -c %s f.kdb"));
    EXPECT_EQ("00000002", xxd("f.kdb", 20, 4));
    EXPECT_EQ("0000000100000001", xxd("f.kdb", 80, 8));
    EXPECT_EQ("0000000100000003", xxd("f.kdb", 5080, 8));
    EXPECT_EQ("600\n", sh(dir.path(), "stat -c %a f.kdb"));
    s = keys(ro);
    EXPECT_EQ(3u, s->getLastRecordID());
    FileDBKeyStorage::disconnect(s, false);
}

TEST_F(RecordsTest, OlderFormIsUpgradedOnlyOnAReadWriteOpen) {
    FileDBKeyStorage* s = keys(rw);
    s->insertRecord(
        *dbtest::key_record(dbtest::make_certificate(dir.path(), "o1", "/CN=o1"), "o1"));
    s->insertRecord(
        *dbtest::key_record(dbtest::make_certificate(dir.path(), "o2", "/CN=o2"), "o2"));
    FileDBKeyStorage::disconnect(s, false);
    patch("f.kdb", 3, "\x01");
    patch("f.kdb", 80 + 4990, "junk");
    patch("f.kdb", 5080 + 4000, "more junk");
    rehash("f.kdb");
    const std::string older = bytes("f.kdb");
    s = keys(ro);
    EXPECT_EQ(2u, s->getMasterIndex().recordIDs.size());
    FileDBKeyStorage::disconnect(s, false);
    EXPECT_EQ(older, bytes("f.kdb"));
    s = keys(rw);
    EXPECT_EQ(2u, s->getMasterIndex().recordIDs.size());
    FileDBKeyStorage::disconnect(s, false);
    EXPECT_EQ("02", xxd("f.kdb", 3, 1));
    EXPECT_EQ(std::string(8, '0'), xxd("f.kdb", 80 + 4990, 4));
    EXPECT_EQ(std::string(18, '0'), xxd("f.kdb", 5080 + 4000, 9));
    EXPECT_EQ(md5("f.kdb", 48), xxd("f.kdb", 48, 16));
    s = keys(ro);
    EXPECT_EQ(2u, s->getMasterIndex().recordIDs.size());
    FileDBKeyStorage::disconnect(s, false);
}

TEST_F(RecordsTest, TheLaterOwnerOfASharedLabelKeepsIt) {
    FileDBKeyStorage* s = keys(rw);
    s->insertRecord(*dbtest::key_record(dbtest::make_certificate(dir.path(), "u1", "/CN=u1"), "x"));
    s->insertRecord(*dbtest::key_record(dbtest::make_certificate(dir.path(), "u2", "/CN=u2"), "y"));
    FileDBKeyStorage::disconnect(s, false);
    // The label field of the second slot becomes "x" too.
    std::string b = bytes("f.kdb");
    std::uint32_t D = static_cast<std::uint32_t>(static_cast<unsigned char>(b[5080 + 8])) << 24 |
                      static_cast<unsigned char>(b[5080 + 9]) << 16 |
                      static_cast<unsigned char>(b[5080 + 10]) << 8 |
                      static_cast<unsigned char>(b[5080 + 11]);
    ASSERT_EQ('y', b[5080 + 16 + D]);
    patch("f.kdb", 5080 + 16 + D, "x");
    rehash("f.kdb");
    s = keys(rw);
    PYXASNInteger one;
    PYXDBUtility::recordIDToASN(1, one);
    EXPECT_TRUE(s->deleteRecordByIndex(KU::RECORD_ID, one));
    PYXASNLabelString x;
    dbtest::set_label(x, "x");
    std::unique_ptr<PYXASNKeyRecord> later(s->getRecordByIndex(KU::LABEL, x));
    ASSERT_TRUE(later);
    EXPECT_EQ(2u, PYXDBUtility::asnToRecordID(later->recordID));
    FileDBKeyStorage::disconnect(s, false);
}

TEST(FileDBIndexes, MultiIndexOrderCursorAndErase) {
    FileDBMultiIndex m;
    PYXBuffer k(1, (const unsigned char*)"k");
    EXPECT_EQ(nullptr, m.find(k));
    EXPECT_EQ(nullptr, m.findNext());
    for (std::uint32_t i = 1; i <= 3; ++i) m.insert(k, FileDBRecordLocator{80 * i, i});
    m.insert(PYXBuffer(), FileDBRecordLocator{1, 9});
    std::vector<std::uint32_t> ids;
    for (const FileDBRecordLocator* at = m.find(k); at; at = m.findNext())
        ids.push_back(at->recordID);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), ids);
    m.erase(k, FileDBRecordLocator{160, 7});  // position only
    EXPECT_EQ(4u, m.size());
    m.erase(k, FileDBRecordLocator{160, 2});
    EXPECT_EQ(3u, m.size());
    // The empty key sorts first: a reset cursor walks from it.
    EXPECT_EQ(9u, m.findNext()->recordID);

    FileDBUniqueIndex u;
    u.insert(k, FileDBRecordLocator{80, 1});
    u.insert(k, FileDBRecordLocator{160, 2});
    EXPECT_EQ(1u, u.size());
    EXPECT_EQ(2u, u.find(k)->recordID);
}

}  // namespace
