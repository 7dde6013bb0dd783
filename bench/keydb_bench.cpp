// The key file beside SQLite, in one run: the roots of the system bundle and
// synthetic certificates (KEYDB_BENCH_SYNTHETIC, default 10 000) inserted,
// then the open, look-ups by label and by subject, a full iteration, deletes
// and the purging close. The store runs with its undo journal and without;
// SQLite holds the same records in one table indexed by label and subject
// digest, with synchronous=FULL beside the journal and OFF beside the plain
// form. Then trust-point queries and the manager of connectDB beside OpenSSL
// and SQLite. Ends with the time ratio of each pair.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "benchutil.h"
#include "filedbkeystorage.h"
#include "filedbtesthooks.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxdbmanager.h"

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

// ---------------------------------------------------------------------------
// Through the toolkit's interfaces: trust-point queries over 100 trusted
// roots beside an OpenSSL X509_STORE holding the same roots, looked up by
// subject; inserts and subject look-ups through connectDB's manager beside
// the SQLite table above (synchronous=FULL, as the manager's writes are
// crash-safe).

const int kRoots = 100;
const int kQueries = 1000;

std::string temp_dir() {
    char tmpl[] = "/tmp/pyx-keydbbench-XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

void remove_dir(const std::string& dir) {
    if (!dir.empty() && std::system(("rm -rf '" + dir + "'").c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// 100 self-signed sha1WithRSA roots of distinct subjects, made by openssl.
struct Roots {
    std::vector<std::string> ders;
    Roots() {
        std::string dir = temp_dir();
        std::string cmd = "cd '" + dir + "' && openssl genrsa -out k.pem 1024 2>/dev/null";
        for (int i = 0; i < kRoots; ++i)
            cmd += " && openssl req -x509 -key k.pem -sha1 -days 30 -subj /O=bench/CN=root" +
                   std::to_string(i) + " -outform DER -out r" + std::to_string(i) + ".der";
        if (std::system(cmd.c_str()) == 0) {
            for (int i = 0; i < kRoots; ++i) {
                std::ifstream f(dir + "/r" + std::to_string(i) + ".der", std::ios::binary);
                ders.emplace_back(std::istreambuf_iterator<char>(f),
                                  std::istreambuf_iterator<char>());
            }
        }
        remove_dir(dir);
    }
};

const Roots& roots() {
    static Roots r;
    return r;
}

PYXDBManager* connectManager(const std::string& base, PYXDBConnectInfo::ConnectType type,
                             PYXDBConnectInfo::AccessMode mode) {
    PYXDBConnectInfo::FILE info(base.c_str(), view("bench"), type, mode, nullptr, ".kdb", ".rdb",
                                ".crl");
    return PYXDBManager::connectDB(info);
}

void insert_root(PYXDBManager& db, const std::string& der, int n) {
    PYXASNKeyRecord record;
    record.entry.select(1);
    PYXASNUtility::setDEREncoding(view(der), record.entry.certificate.inner);
    record.label.select(0);
    record.label.printableString.set_value_C(("root " + std::to_string(n)).c_str());
    record.flags.set_value(PYXASNKeyRecordFlags::TRUSTED);
    db.insertKey(record);
}

// The roots' subject names, decoded once.
std::vector<std::unique_ptr<PYXASNx509Certificate>> decoded() {
    std::vector<std::unique_ptr<PYXASNx509Certificate>> out;
    for (const std::string& der : roots().ders) {
        out.emplace_back(new PYXASNx509Certificate());
        PYXASNUtility::setDEREncoding(view(der), *out.back());
    }
    return out;
}

// A database of the roots, made once per benchmark and removed after it.
struct RootDB {
    std::string dir = temp_dir();
    std::unique_ptr<PYXDBManager> db;
    RootDB() {
        std::unique_ptr<PYXDBManager> w(connectManager(
            dir + "/db", PYXDBConnectInfo::CONNECT_CREATE, PYXDBConnectInfo::ACCESS_READWRITE));
        int n = 0;
        for (const std::string& der : roots().ders) insert_root(*w, der, ++n);
        w.reset();
        db.reset(connectManager(dir + "/db", PYXDBConnectInfo::CONNECT_OPEN,
                                PYXDBConnectInfo::ACCESS_READONLY));
    }
    ~RootDB() {
        db.reset();
        remove_dir(dir);
    }
};

void BM_TrustPointQueries(benchmark::State& state) {
    if (roots().ders.size() != kRoots) {
        state.SkipWithError("openssl made no roots");
        return;
    }
    RootDB store;
    PYXDBTrustPoints trust(*store.db, nullptr);
    auto certs = decoded();
    for (auto _ : state) {
        for (int q = 0; q < kQueries; ++q) {
            std::unique_ptr<PYXASNCertificateContainer> found(
                trust.getCACertificates(certs[q % kRoots]->tbsCertificate.subject));
            benchmark::DoNotOptimize(found->size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_TrustPointQueries)->Unit(benchmark::kMillisecond);

// The same question of OpenSSL's store: the certificates of a subject, each
// checked for its self-signature as the trust-point source does.
void BM_X509StoreLookups(benchmark::State& state) {
    if (roots().ders.size() != kRoots) {
        state.SkipWithError("openssl made no roots");
        return;
    }
    X509_STORE* store = X509_STORE_new();
    std::vector<X509*> xs;
    for (const std::string& der : roots().ders) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        xs.push_back(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        X509_STORE_add_cert(store, xs.back());
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, nullptr, nullptr);
    for (auto _ : state) {
        for (int q = 0; q < kQueries; ++q) {
            STACK_OF(X509)* found =
                X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(xs[q % kRoots]));
            int verified = 0;
            for (int i = 0; found && i < sk_X509_num(found); ++i) {
                X509* x = sk_X509_value(found, i);
                EVP_PKEY* key = X509_get0_pubkey(x);
                verified += X509_verify(x, key) == 1;
            }
            benchmark::DoNotOptimize(verified);
            sk_X509_pop_free(found, X509_free);
        }
    }
    X509_STORE_CTX_free(ctx);
    for (X509* x : xs) X509_free(x);
    X509_STORE_free(store);
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_X509StoreLookups)->Unit(benchmark::kMillisecond);

void BM_ManagerInsertRoots(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = temp_dir();
        std::unique_ptr<PYXDBManager> db(connectManager(
            dir + "/db", PYXDBConnectInfo::CONNECT_CREATE, PYXDBConnectInfo::ACCESS_READWRITE));
        state.ResumeTiming();
        int n = 0;
        for (const std::string& der : roots().ders) insert_root(*db, der, ++n);
        state.PauseTiming();
        db.reset();
        remove_dir(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * roots().ders.size());
}
BENCHMARK(BM_ManagerInsertRoots)->Unit(benchmark::kMillisecond);

void BM_ManagerLookupsBySubject(benchmark::State& state) {
    RootDB store;
    auto certs = decoded();
    for (auto _ : state) {
        for (int q = 0; q < kQueries; ++q) {
            std::unique_ptr<PYXASNKeyRecordContainer> found(
                store.db->getKeyByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_NAME,
                                        certs[q % kRoots]->tbsCertificate.subject));
            benchmark::DoNotOptimize(found->size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ManagerLookupsBySubject)->Unit(benchmark::kMillisecond);

// SQLite: one table of the records, indexed by label and subject digest.
struct SQLiteDB {
    std::string dir = temp_dir();
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* bySubject = nullptr;
    SQLiteDB() {
        sqlite3_open((dir + "/db.sqlite").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA synchronous=FULL;"
                     "CREATE TABLE keys(id INTEGER PRIMARY KEY, label TEXT UNIQUE, "
                     "subject BLOB, der BLOB);"
                     "CREATE INDEX keys_subject ON keys(subject);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO keys(label, subject, der) VALUES(?, ?, ?)", -1, &insert,
                           nullptr);
        sqlite3_prepare_v2(db, "SELECT der FROM keys WHERE subject = ?", -1, &bySubject, nullptr);
    }
    ~SQLiteDB() {
        sqlite3_finalize(insert);
        sqlite3_finalize(bySubject);
        sqlite3_close(db);
        remove_dir(dir);
    }
};

std::string subject_digest(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    unsigned char* name = nullptr;
    int n = i2d_X509_NAME(X509_get_subject_name(x), &name);
    unsigned char md[SHA_DIGEST_LENGTH];
    SHA1(name, static_cast<size_t>(n), md);
    OPENSSL_free(name);
    X509_free(x);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

void sqlite_insert_roots(SQLiteDB& s) {
    int n = 0;
    for (const std::string& der : roots().ders) {
        std::string label = "root " + std::to_string(++n);
        std::string digest = subject_digest(der);
        sqlite3_bind_text(s.insert, 1, label.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(s.insert, 2, digest.data(), static_cast<int>(digest.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(s.insert, 3, der.data(), static_cast<int>(der.size()), SQLITE_STATIC);
        sqlite3_step(s.insert);
        sqlite3_reset(s.insert);
    }
}

void BM_SQLiteInsertRoots(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SQLiteDB> s(new SQLiteDB());
        state.ResumeTiming();
        sqlite_insert_roots(*s);
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * roots().ders.size());
}
BENCHMARK(BM_SQLiteInsertRoots)->Unit(benchmark::kMillisecond);

// The look-up as the manager answers it: the subject's digest, then the rows.
void BM_SQLiteLookupsBySubject(benchmark::State& state) {
    SQLiteDB s;
    sqlite_insert_roots(s);
    auto certs = decoded();
    for (auto _ : state) {
        for (int q = 0; q < kQueries; ++q) {
            PYXBuffer name =
                PYXASNUtility::getDEREncoding(certs[q % kRoots]->tbsCertificate.subject);
            unsigned char md[SHA_DIGEST_LENGTH];
            SHA1(name.getValue(), name.getLength(), md);
            sqlite3_bind_blob(s.bySubject, 1, md, sizeof md, SQLITE_STATIC);
            int rows = 0;
            while (sqlite3_step(s.bySubject) == SQLITE_ROW) {
                PYXASNx509Certificate cert;
                std::string der(static_cast<const char*>(sqlite3_column_blob(s.bySubject, 0)),
                                static_cast<std::size_t>(sqlite3_column_bytes(s.bySubject, 0)));
                PYXASNUtility::setDEREncoding(view(der), cert);
                ++rows;
            }
            sqlite3_reset(s.bySubject);
            benchmark::DoNotOptimize(rows);
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_SQLiteLookupsBySubject)->Unit(benchmark::kMillisecond);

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
    reporter.print_ratio("BM_TrustPointQueries", "BM_X509StoreLookups", 6);
    reporter.print_ratio("BM_ManagerInsertRoots", "BM_SQLiteInsertRoots", 6);
    reporter.print_ratio("BM_ManagerLookupsBySubject", "BM_SQLiteLookupsBySubject", 6);
    return rc;
}
