// The trace of record work on the three files: every index operation, the
// record fields' construction and destruction and their size each write an
// entry and an exit record under the store's component.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "dbfiletestutil.h"
#include "filedbcrlstorage.h"
#include "filedbkeypairstorage.h"
#include "filedbkeystorage.h"
#include "pyxasnutility.h"
#include "pyxtrace.h"
#include "tracefile.h"

namespace {

using KU = PYXDBManager::KeyUniqueIndex;
using KM = PYXDBManager::KeyMultiIndex;

template <class Storage>
Storage* open_new(const pyxtest::TempDir& dir, const char* file) {
    PYXDBConnectInfo::FILE rw = dbtest::info("pw");
    PYXConstString name(dir.file(file).c_str());
    Storage::newFile(rw, name);
    return Storage::connectFile(rw, name);
}

TEST(FileDBTrace, IndexesAndRecordFieldsTraceEachOperation) {
    pyxtest::TempDir dir;
    std::string cert = dbtest::make_certificate(dir.path(), "c", "/CN=traced");
    std::string request = dbtest::make_request(dir.path(), "q", "/CN=traced request");
    std::string key = dbtest::encrypted_key(dir.path());
    dbtest::TestCA ca(dir.path(), "ca");
    std::string crl = ca.crl();
    std::string path = dir.file("work.trc");
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, PYXTRACE_DB, ~0ul, path.c_str(), 1 << 24, 1);
        PYXTrace* saved = PYXTrace::s_defaultTracePtr;
        PYXTrace::s_defaultTracePtr = &trace;

        FileDBKeyStorage* keys = open_new<FileDBKeyStorage>(dir, "t.kdb");
        auto record = dbtest::key_record(cert, "k");
        keys->insertRecord(*record);
        PYXASNx509Certificate c;
        PYXASNUtility::setDEREncoding(dbtest::view(cert), c);
        delete keys->getRecordByIndex(KM::SUBJECT_NAME, c.tbsCertificate.subject);
        dbtest::set_label(record->label, "k2");
        keys->updateRecordByIndex(KU::RECORD_ID, *record);
        keys->deleteRecordByIndex(KU::RECORD_ID, record->recordID);
        FileDBKeyStorage::disconnect(keys, false);

        FileDBKeyPairStorage* pairs = open_new<FileDBKeyPairStorage>(dir, "t.rdb");
        pairs->insertRecord(*dbtest::key_pair_record(request, key, "p"));
        FileDBKeyPairStorage::disconnect(pairs, false);

        FileDBCRLStorage* crls = open_new<FileDBCRLStorage>(dir, "t.crl");
        crls->insertRecord(*dbtest::crl_record(crl, "l"));
        FileDBCRLStorage::disconnect(crls, false);

        PYXTrace::s_defaultTracePtr = saved;
    }
    std::map<std::string, int> entries, exits;
    for (const coretest::TraceRecord& r : coretest::read_trace(path).records) {
        if (r.event == PYXTRACE_ENTRY)
            ++entries[r.text];
        if (r.event == PYXTRACE_EXIT)
            ++exits[r.text];
    }
    for (const char* name :
         {"FileDBUniqueIndex::ctor", "FileDBUniqueIndex::dtor", "FileDBMultiIndex::ctor",
          "FileDBMultiIndex::dtor", "FileDBKeyMasterIndex::ctor", "FileDBKeyMasterIndex::dtor",
          "FileDBKeyPairMasterIndex::ctor", "FileDBKeyPairMasterIndex::dtor",
          "FileDBCRLMasterIndex::ctor", "FileDBCRLMasterIndex::dtor", "find", "findNext", "insert",
          "erase", "uniqueKeyIntegrityCheck", "FileDBKeyRecordFields::dtor",
          "FileDBKeyPairRecordFields::dtor", "FileDBCRLRecordFields::dtor", "getSize"}) {
        EXPECT_GT(entries[name], 0) << name;
        EXPECT_EQ(entries[name], exits[name]) << name << ": every entry has its exit";
    }
}

}  // namespace
