// Helpers of the certificate and key tests: a new database without the
// built-in certificates, subjects, openssl in the test's folder, and what
// the database holds.
#ifndef KMCERTTESTUTIL_H
#define KMCERTTESTUTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kmdb.h"
#include "kmdbtestutil.h"
#include "kmtestutil.h"
#include "pyxkeyadmin.h"
#include "testsupport.h"

namespace kmtest {

inline int noSeed(PYXDBManager&) {
    return 0;
}

// A subject item over texts the test owns.
struct Subject {
    PYXKM_DNItem item{};
    Subject(const char* cn, const char* o, const char* c) {
        item.cn = const_cast<char*>(cn);
        item.o = const_cast<char*>(o);
        item.c = const_cast<char*>(c);
    }
    const PYXKM_DNItem* get() const { return &item; }
};

inline std::string bytes(const unsigned char* data, unsigned int length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The text without its line ends.
inline std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Labels of a list, in list order; the list is freed.
inline std::vector<std::string> listed(PYXKM_LabelList* list) {
    std::vector<std::string> out;
    for (PYXKM_LabelList* p = list; p; p = p->next) out.push_back(p->label ? p->label : "(null)");
    PYXKM_FreeLabelList(list);
    return out;
}

inline std::vector<std::string> listed(PYXKM_KeyItemList* list) {
    std::vector<std::string> out;
    for (PYXKM_KeyItemList* p = list; p; p = p->next) out.push_back(p->item->label);
    PYXKM_FreeKeyItemList(list);
    return out;
}

inline const unsigned char* u(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

inline unsigned n(const std::string& s) {
    return static_cast<unsigned>(s.size());
}

// One empty database (keys.kdb, password "pw") in a folder of its own.
class CertDb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        m_savedSeed = kmSeedNewKeyDb;
        kmSeedNewKeyDb = &noSeed;
        ASSERT_EQ(PYXKM_CreateNewKeyDb(path("keys.kdb").c_str(), "pw", 0, &m_db), 0);
    }
    void TearDown() override {
        PYXKM_CloseKeyDb(m_db);
        kmSeedNewKeyDb = m_savedSeed;
    }
    std::string path(const std::string& name) const { return m_files.path(name); }
    const std::string& dir() const { return m_files.dir(); }
    // The command in the folder; its output (stderr too) or a failed test.
    std::string inDir(const std::string& command) {
        std::string out;
        int rc = pyxtest::run("cd " + dir() + " && " + command + " 2>&1", &out);
        EXPECT_EQ(rc, 0) << command << "\n" << out;
        return out;
    }
    bool succeeds(const std::string& command) {
        return pyxtest::run("cd " + dir() + " && " + command + " >/dev/null 2>&1") == 0;
    }
    std::string file(const std::string& name) { return pyxtest::read_file(path(name)); }
    void put(const std::string& name, const std::string& data) {
        pyxtest::write_file(path(name), data);
    }
    // The DER of a PEM file of the folder (certificate, request or key).
    std::string der(const std::string& name, const char* kind = "x509") {
        return inDirQuiet(std::string("openssl ") + kind + " -in " + name + " -outform DER");
    }
    std::string inDirQuiet(const std::string& command) {
        std::string out;
        int rc = pyxtest::run("cd " + dir() + " && " + command, &out);
        EXPECT_EQ(rc, 0) << command;
        return out;
    }
    std::vector<std::string> labels() { return kmtest::labels(storedRecords(m_db)); }
    // The records that carry the default bit, in store order.
    std::vector<std::string> defaults() {
        std::vector<std::string> out;
        for (const Stored& s : storedRecords(m_db))
            if (s.isDefault)
                out.push_back(s.label);
        return out;
    }
    int selfSigned(const char* label, PYXKM_BOOL setAsDefault = 0, int version = 0,
                   const char* cn = "Self", unsigned days = 30, const char* fileName = nullptr,
                   PYXKM_BOOL base64 = 1) {
        Subject s(cn, "Org", "US");
        return PYXKM_CreateSelfSignedCert(m_db, label, setAsDefault, version, 1024, s.get(), days,
                                          fileName, base64);
    }
    // A request for label: its DER, or an empty text on failure.
    std::string request(const char* label, const char* cn = "Req") {
        Subject s(cn, "Org", "US");
        unsigned char* data = nullptr;
        unsigned int length = 0;
        int rc = PYXKM_CreateNewCertReq(m_db, label, 1024, s.get(), nullptr, &data, &length);
        EXPECT_EQ(rc, 0) << label;
        std::string out = bytes(data, length);
        PYXKM_Free(data);
        return out;
    }

    KeyFiles m_files{false};
    PYXKM_DB_HANDLE m_db = nullptr;
    int (*m_savedSeed)(PYXDBManager&) = nullptr;
};

}  // namespace kmtest

#endif
