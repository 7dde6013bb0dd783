// The key file beside SQLite, in one run: the roots of the system bundle and
// synthetic certificates (KEYDB_BENCH_SYNTHETIC, default 10 000) inserted,
// then the open, look-ups by label and by subject, a full iteration, deletes
// and the purging close. The store runs with its undo journal and without;
// SQLite holds the same records in one table indexed by label and subject
// digest, with synchronous=FULL beside the journal and OFF beside the plain
// form. Ends with the time ratio of each pair.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "benchutil.h"
#include "filedbkeystorage.h"
#include "filedbtesthooks.h"
#include "pyxasnutility.h"

namespace {

const char kPassword[] = "bench";

struct Item {
    std::string label;
    std::string der;         // the key record's certificate
    std::string subjectDer;  // of its subject name
    std::string subjectDigest;
};

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

std::string str(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

std::string sha1(const std::string& s) {
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

struct Data {
    std::string dir;
    std::vector<Item> items;

    Data() {
        char pattern[] = "/tmp/keydb-bench-XXXXXX";
        const char* d = mkdtemp(pattern);
        dir = d ? d : "/tmp";
        std::vector<std::string> roots;
        if (FILE* f = std::fopen("/etc/ssl/certs/ca-certificates.crt", "r")) {
            while (X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
                unsigned char* out = nullptr;
                int n = i2d_X509(x, &out);
                if (n > 0)
                    roots.emplace_back(reinterpret_cast<char*>(out), n);
                OPENSSL_free(out);
                X509_free(x);
            }
            std::fclose(f);
        }
        const char* env = std::getenv("KEYDB_BENCH_SYNTHETIC");
        int synthetic = env ? std::atoi(env) : 10000;
        for (std::size_t i = 0; i < roots.size(); ++i) add(roots[i], "root" + std::to_string(i));
        for (int i = 0; i < synthetic && !roots.empty(); ++i) {
            // Another serial number and signature on a root's body.
            PYXASNx509Certificate c;
            PYXASNUtility::setDEREncoding(view(roots[i % roots.size()]), c);
            unsigned char serial[5] = {
                0x01, static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
            c.tbsCertificate.serialNumber.set_value(serial, 5);
            unsigned char* bits = nullptr;
            std::uint32_t n = 0;
            c.signatureValue.get_value(bits, n);
            std::string sig(reinterpret_cast<char*>(bits), (n + 7) / 8);
            for (int k = 0; k < 4 && k < static_cast<int>(sig.size()); ++k)
                sig[k] = static_cast<char>(serial[k + 1]);
            c.signatureValue.set_value(reinterpret_cast<const unsigned char*>(sig.data()), n);
            add(str(PYXASNUtility::getDEREncoding(c)), "synthetic" + std::to_string(i));
        }
    }
    ~Data() { std::system(("rm -rf '" + dir + "'").c_str()); }

    void add(const std::string& der, const std::string& label) {
        PYXASNx509Certificate c;
        PYXASNUtility::setDEREncoding(view(der), c);
        std::string subject = str(PYXASNUtility::getDEREncoding(c.tbsCertificate.subject));
        items.push_back(Item{label, der, subject, sha1(subject)});
    }
};

Data& data() {
    static Data d;
    return d;
}

std::unique_ptr<PYXASNKeyRecord> record(const Item& item) {
    auto r = std::make_unique<PYXASNKeyRecord>();
    r->recordID.set_value(0);
    r->entry.select(1);
    PYXASNUtility::setDEREncoding(view(item.der), r->entry.certificate.inner);
    r->label.select(1);
    r->label.visibleString.set_value_C(item.label.c_str());
    r->flags.set_value(0);
    return r;
}

PYXDBConnectInfo::FILE info() {
    return PYXDBConnectInfo::FILE(
        "db", PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(kPassword)), 5),
        PYXDBConnectInfo::CONNECT_OPEN, PYXDBConnectInfo::ACCESS_READWRITE, nullptr, ".kdb", ".rdb",
        ".crl");
}

// ---------------------------------------------------------------------------
// The key file, with (journal) and without (plain) the crash-safety writes

struct Store {
    std::string file;
    FileDBKeyStorage* storage = nullptr;
};

Store& store(bool journal) {
    static Store s[2];
    return s[journal ? 1 : 0];
}

void connect(bool journal) {
    filedbtest::setJournal(journal);
    Store& s = store(journal);
    s.storage = FileDBKeyStorage::connectFile(info(), PYXConstString(s.file.c_str()));
}

void BM_Store_Insert(benchmark::State& state, bool journal) {
    Store& s = store(journal);
    s.file = data().dir + (journal ? "/journal.kdb" : "/plain.kdb");
    for (auto _ : state) {
        FileDBKeyStorage::newFile(info(), PYXConstString(s.file.c_str()));
        connect(journal);
        for (const Item& item : data().items) s.storage->insertRecord(*record(item));
    }
    FileDBKeyStorage::disconnect(s.storage, false);
}

void BM_Store_Open(benchmark::State& state, bool journal) {
    for (auto _ : state) {
        connect(journal);
        state.PauseTiming();
        FileDBKeyStorage::disconnect(store(journal).storage, false);
        state.ResumeTiming();
    }
    connect(journal);
}

void BM_Store_LookupLabel(benchmark::State& state, bool journal) {
    FileDBKeyStorage* s = store(journal).storage;
    for (auto _ : state)
        for (std::size_t i = 0; i < data().items.size(); i += 10) {
            PYXASNLabelString l;
            l.select(1);
            l.visibleString.set_value_C(data().items[i].label.c_str());
            delete s->getRecordByIndex(PYXDBManager::KeyUniqueIndex::LABEL, l);
        }
}

void BM_Store_LookupSubject(benchmark::State& state, bool journal) {
    FileDBKeyStorage* s = store(journal).storage;
    for (auto _ : state)
        for (std::size_t i = 0; i < data().items.size(); i += 100) {
            PYXASNx500Name n;
            PYXASNUtility::setDEREncoding(view(data().items[i].subjectDer), n);
            delete s->getRecordByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_NAME, n);
        }
}

void BM_Store_Iterate(benchmark::State& state, bool journal) {
    FileDBKeyStorage* s = store(journal).storage;
    for (auto _ : state) {
        FileDBIterator it(FileDBKeyStorage::getClassName());
        while (PYXASNKeyRecord* r = s->getRecordAt(it)) {
            delete r;
            it.advance();
        }
    }
}

void BM_Store_Delete(benchmark::State& state, bool journal) {
    FileDBKeyStorage* s = store(journal).storage;
    for (auto _ : state)
        for (std::uint32_t id = 1; id <= data().items.size(); id += 10) {
            PYXASNInteger i;
            PYXDBUtility::recordIDToASN(id, i);
            s->deleteRecordByIndex(PYXDBManager::KeyUniqueIndex::RECORD_ID, i);
        }
}

void BM_Store_Close(benchmark::State& state, bool journal) {
    for (auto _ : state) FileDBKeyStorage::disconnect(store(journal).storage, false);
    filedbtest::setJournal(true);
}

// ---------------------------------------------------------------------------
// SQLite

struct Lite {
    std::string file;
    sqlite3* db = nullptr;
};

Lite& lite(bool full) {
    static Lite l[2];
    return l[full ? 1 : 0];
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
        sqlite3_free(error);
    }
}

void liteOpen(bool full) {
    Lite& l = lite(full);
    sqlite3_open(l.file.c_str(), &l.db);
    exec(l.db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
}

struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
};

void BM_SQLite_Insert(benchmark::State& state, bool full) {
    Lite& l = lite(full);
    l.file = data().dir + (full ? "/full.sqlite" : "/off.sqlite");
    for (auto _ : state) {
        liteOpen(full);
        exec(l.db,
             "CREATE TABLE r(id INTEGER PRIMARY KEY, label TEXT UNIQUE, subject BLOB, der BLOB)");
        exec(l.db, "CREATE INDEX r_subject ON r(subject)");
        Statement ins(l.db, "INSERT INTO r(label, subject, der) VALUES(?, ?, ?)");
        for (const Item& item : data().items) {
            sqlite3_bind_text(ins.s, 1, item.label.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_blob(ins.s, 2, item.subjectDigest.data(), 20, SQLITE_STATIC);
            sqlite3_bind_blob(ins.s, 3, item.der.data(), static_cast<int>(item.der.size()),
                              SQLITE_STATIC);
            sqlite3_step(ins.s);
            sqlite3_reset(ins.s);
        }
    }
    sqlite3_close(l.db);
}

void BM_SQLite_Open(benchmark::State& state, bool full) {
    for (auto _ : state) {
        liteOpen(full);
        Statement count(lite(full).db, "SELECT count(*) FROM r");
        sqlite3_step(count.s);
        state.PauseTiming();
        sqlite3_finalize(count.s);
        count.s = nullptr;
        sqlite3_close(lite(full).db);
        state.ResumeTiming();
    }
    liteOpen(full);
}

void BM_SQLite_LookupLabel(benchmark::State& state, bool full) {
    Statement q(lite(full).db, "SELECT der FROM r WHERE label = ?");
    for (auto _ : state)
        for (std::size_t i = 0; i < data().items.size(); i += 10) {
            sqlite3_bind_text(q.s, 1, data().items[i].label.c_str(), -1, SQLITE_STATIC);
            while (sqlite3_step(q.s) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_blob(q.s, 0));
            sqlite3_reset(q.s);
        }
}

void BM_SQLite_LookupSubject(benchmark::State& state, bool full) {
    Statement q(lite(full).db, "SELECT der FROM r WHERE subject = ?");
    for (auto _ : state)
        for (std::size_t i = 0; i < data().items.size(); i += 100) {
            sqlite3_bind_blob(q.s, 1, data().items[i].subjectDigest.data(), 20, SQLITE_STATIC);
            while (sqlite3_step(q.s) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_blob(q.s, 0));
            sqlite3_reset(q.s);
        }
}

void BM_SQLite_Iterate(benchmark::State& state, bool full) {
    Statement q(lite(full).db, "SELECT der FROM r");
    for (auto _ : state) {
        while (sqlite3_step(q.s) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_blob(q.s, 0));
        sqlite3_reset(q.s);
    }
}

void BM_SQLite_Delete(benchmark::State& state, bool full) {
    Statement q(lite(full).db, "DELETE FROM r WHERE id = ?");
    for (auto _ : state)
        for (std::uint32_t id = 1; id <= data().items.size(); id += 10) {
            sqlite3_bind_int64(q.s, 1, id);
            sqlite3_step(q.s);
            sqlite3_reset(q.s);
        }
}

void BM_SQLite_Close(benchmark::State& state, bool full) {
    for (auto _ : state) {
        exec(lite(full).db, "VACUUM");
        sqlite3_close(lite(full).db);
    }
}

// Each phase once per run, in order, so later phases see the earlier ones.
void registerAll() {
    struct Phase {
        const char* name;
        void (*store)(benchmark::State&, bool);
        void (*sqlite)(benchmark::State&, bool);
    };
    const Phase phases[] = {
        {"Insert", BM_Store_Insert, BM_SQLite_Insert},
        {"Open", BM_Store_Open, BM_SQLite_Open},
        {"LookupLabel", BM_Store_LookupLabel, BM_SQLite_LookupLabel},
        {"LookupSubject", BM_Store_LookupSubject, BM_SQLite_LookupSubject},
        {"Iterate", BM_Store_Iterate, BM_SQLite_Iterate},
        {"Delete", BM_Store_Delete, BM_SQLite_Delete},
        {"PurgingClose", BM_Store_Close, BM_SQLite_Close},
    };
    for (bool safe : {true, false}) {
        for (const Phase& p : phases) {
            std::string suffix = safe ? "Safe" : "Plain";
            benchmark::RegisterBenchmark(("Store" + suffix + "/" + p.name).c_str(), p.store, safe)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("SQLite" + suffix + "/" + p.name).c_str(), p.sqlite, safe)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("records: %zu\n", data().items.size());
    registerAll();
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    for (const char* mode : {"Safe", "Plain"})
        for (const char* phase : {"Insert", "Open", "LookupLabel", "LookupSubject", "Iterate",
                                  "Delete", "PurgingClose"})
            reporter.print_ratio(std::string("Store") + mode + "/" + phase + "/iterations:1",
                                 std::string("SQLite") + mode + "/" + phase + "/iterations:1", 6);
    return rc;
}
