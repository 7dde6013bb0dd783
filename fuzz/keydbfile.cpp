// Key-database files from arbitrary bytes: the input becomes the slots of a
// key, key-pair or CRL file whose header and hashes are made valid for a
// known password; the file is opened read-only and read-write, iterated and
// searched. Input: kind (0 key, 1 key pair, 2 CRL), older form (odd), the
// record length (2 bytes, big-endian), then the slots.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "asnprimitive.h"
#include "filedbcrlstorage.h"
#include "filedbkeypairstorage.h"
#include "filedbkeystorage.h"
#include "filedbmanager.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxexception.h"

namespace {

const char kPassword[] = "pw";

PYXDBConnectInfo::FILE info(PYXDBConnectInfo::AccessMode mode) {
    return PYXDBConnectInfo::FILE(
        "db", PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(kPassword)), 2),
        PYXDBConnectInfo::CONNECT_OPEN, mode, nullptr, ".kdb", ".rdb", ".crl");
}

std::string g_dir;

void removeDir() {
    for (const char* tail : {"/f", "/f.jnl"}) unlink((g_dir + tail).c_str());
    rmdir(g_dir.c_str());
}

const std::string& path() {
    static std::string p = [] {
        char dir[] = "/tmp/keydbfileXXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        g_dir = dir;
        std::atexit(removeDir);
        return g_dir + "/f";
    }();
    return p;
}

template <typename Storage, typename Unique>
void exercise(PYXDBConnectInfo::AccessMode mode, Unique labelKind) {
    PYXDBConnectInfo::FILE i = info(mode);
    PYXConstString name(path().c_str());
    Storage* s = nullptr;
    try {
        s = Storage::connectFile(i, name);
        FileDBIterator it(Storage::getClassName());
        for (int n = 0; n < 64; ++n) {
            auto* r = s->getRecordAt(it);
            if (!r)
                break;
            delete r;
            it.advance();
        }
        PYXASNInteger id;
        PYXDBUtility::recordIDToASN(1, id);
        delete s->getRecordByIndex(static_cast<Unique>(0), id);
        PYXASNLabelString label;
        label.select(0);
        label.printableString.set_value_C("a");
        delete s->getRecordByIndex(labelKind, label);
        if (mode == PYXDBConnectInfo::ACCESS_READWRITE)
            s->deleteRecordByIndex(static_cast<Unique>(0), id);
    } catch (const PYXException&) {
    }
    Storage::disconnect(s, false);
}

// A copy of the name a record carries (subject or issuer), by DER.
template <typename Record>
void take_name(const Record& record, int kind, PYXASNx500Name& name) {
    try {
        PYXBuffer der;
        if constexpr (std::is_same<Record, PYXASNKeyRecord>::value)
            der = PYXASNUtility::getDEREncoding(record.getCertificate().tbsCertificate.subject);
        else if constexpr (std::is_same<Record, PYXASNKeyPairRecord>::value)
            der = PYXASNUtility::getDEREncoding(
                record.getKeyPair().certificationRequest.certificationRequestInfo.subject);
        else
            der = PYXASNUtility::getDEREncoding(record.crl.tbsCertList.issuer);
        PYXASNUtility::setDEREncoding(der.get(), name);
    } catch (const PYXException&) {
    }
    (void)kind;
}

template <typename Record, typename Next>
void walk(PYXDBManager& db, PYXDBIterator* it, Next next, int kind, PYXASNx500Name& name) {
    std::unique_ptr<PYXDBIterator> owned(it);
    bool named = false;
    for (int n = 0; n < 64; ++n) {
        std::unique_ptr<Record> r(next(db, *owned));
        if (!r)
            break;
        if (!named) {
            take_name(*r, kind, name);
            named = true;
        }
    }
}

// The file as the one table of a database whose other two files are
// missing, walked and queried through the manager and the data sources.
void through_manager(unsigned kind) {
    const char* exts[3] = {".kdb", ".rdb", ".crl"};
    exts[kind] = "";
    PYXDBConnectInfo::FILE i(
        path().c_str(),
        PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(kPassword)), 2),
        PYXDBConnectInfo::CONNECT_OPEN, PYXDBConnectInfo::ACCESS_READONLY, nullptr, exts[0],
        exts[1], exts[2]);
    try {
        FileDBManager db(i);
        PYXASNx500Name name;
        if (kind == 0)
            walk<PYXASNKeyRecord>(
                db, db.getKeyIterator(),
                [](PYXDBManager& m, PYXDBIterator& it) { return m.getKeyNextRecord(it); }, kind,
                name);
        else if (kind == 1)
            walk<PYXASNKeyPairRecord>(
                db, db.getKeyPairIterator(),
                [](PYXDBManager& m, PYXDBIterator& it) { return m.getKeyPairNextRecord(it); }, kind,
                name);
        else
            walk<PYXASNCRLRecord>(
                db, db.getCRLIterator(),
                [](PYXDBManager& m, PYXDBIterator& it) { return m.getCRLNextRecord(it); }, kind,
                name);
        PYXDBDataSource source(db);
        PYXDBTrustPoints trust(db, nullptr);
        delete source.getCACertificates(name);
        delete source.getCRLs(name);
        delete trust.getCACertificates(name);
        delete trust.getARLs(name);
    } catch (const PYXException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 1 << 16)
        return 0;
    static const char* kTypes[3] = {"X509KEY", "X509KYP", "X509CRL"};
    static const unsigned char kMinors[3][2] = {{2, 1}, {1, 0}, {1, 0}};
    unsigned kind = data[0] % 3;
    unsigned char minor = kMinors[kind][data[1] & 1];
    std::uint32_t length = (static_cast<std::uint32_t>(data[2]) << 8 | data[3]) % 4096 + 4;
    std::size_t body = size - 4;
    std::uint32_t count = static_cast<std::uint32_t>((body + length - 1) / length);
    if (count > 64)
        return 0;
    std::vector<unsigned char> slots(static_cast<std::size_t>(count) * length, 0);
    std::copy(data + 4, data + size, slots.begin());

    unlink(path().c_str());
    unlink((path() + ".jnl").c_str());
    {
        PYXDBConnectInfo::FILE i = info(PYXDBConnectInfo::ACCESS_READWRITE);
        FileDBBinaryFile f;
        f.openNew(PYXConstString(path().c_str()));
        FileDBHeader h(i.getKRYAlgorithmFactory());
        h.setMinorVersionNumber(minor);
        char type[8] = {0};
        std::copy(kTypes[kind], kTypes[kind] + 7, type);
        h.setFileType(type);
        h.setFixedRecordLength(length);
        h.setRecordsAllocated(count);
        h.setPasswordHeaderHash(i.getLogicalDBPassword().get());
        h.write(f);
        if (!slots.empty())
            f.write(slots.data(), static_cast<std::uint32_t>(slots.size()));
        h.setPasswordDatabaseHash(FileDBStorage::computePasswordDatabaseHash(
            f, i.getLogicalDBPassword().get(), i.getKRYAlgorithmFactory(), h));
        h.write(f);
    }
    for (auto mode : {PYXDBConnectInfo::ACCESS_READONLY, PYXDBConnectInfo::ACCESS_READWRITE}) {
        switch (kind) {
            case 0:
                exercise<FileDBKeyStorage>(mode, PYXDBManager::KeyUniqueIndex::LABEL);
                break;
            case 1:
                exercise<FileDBKeyPairStorage>(mode, PYXDBManager::KeyPairUniqueIndex::LABEL);
                break;
            default:
                exercise<FileDBCRLStorage>(mode, PYXDBManager::CRLUniqueIndex::LABEL);
                break;
        }
    }
    through_manager(kind);
    return 0;
}
