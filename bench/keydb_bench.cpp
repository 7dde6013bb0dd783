// The key database through connectDB's manager beside SQLite, doing the
// same work on the same records: the roots of the system bundle and
// synthetic certificates (KEYDB_BENCH_SYNTHETIC, default 10 000) inserted,
// then the open, look-ups by label and by subject (each record found
// decoded), a full iteration, deletes by record ID and the compacting close.
// SQLite's table carries the store's six keys of a record with the same
// unique and multi indexes, computed the same way on insert. The store runs
// with its undo journal beside SQLite's rollback journal with
// synchronous=EXTRA, and without beside neither: the store's commit is the
// journal's removal with its directory synced, which FULL leaves out, so
// EXTRA is SQLite's change as durable as the store's. Then trust-point queries
// beside OpenSSL and the manager beside the same SQLite table. Ends with
// the pairs: the medians of both sides and their ratio.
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
#include "asnpkcs7.h"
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

std::string der_of(const PYXASNObject& o) {
    return str(PYXASNUtility::getDEREncoding(o));
}

// The records both sides insert, made once before any timing and encoded
// once as both inserts encode them, so neither side pays for a first use.
std::vector<std::unique_ptr<PYXASNKeyRecord>>& records() {
    static std::vector<std::unique_ptr<PYXASNKeyRecord>> out = [] {
        std::vector<std::unique_ptr<PYXASNKeyRecord>> v;
        for (const Item& item : data().items) {
            v.push_back(record(item));
            const PYXASNx509Certificate& c = v.back()->getCertificate();
            for (const PYXASNObject* o :
                 {static_cast<const PYXASNObject*>(&c.signatureValue),
                  static_cast<const PYXASNObject*>(&c.tbsCertificate),
                  static_cast<const PYXASNObject*>(&c.tbsCertificate.subject),
                  static_cast<const PYXASNObject*>(&c.tbsCertificate.subjectPublicKeyInfo),
                  static_cast<const PYXASNObject*>(v.back().get())})
                benchmark::DoNotOptimize(der_of(*o));
        }
        return v;
    }();
    return out;
}

// The subject names both sides look up (every hundredth record's), decoded once.
std::vector<std::unique_ptr<PYXASNx500Name>>& subjects() {
    static std::vector<std::unique_ptr<PYXASNx500Name>> out = [] {
        std::vector<std::unique_ptr<PYXASNx500Name>> v;
        for (std::size_t i = 0; i < data().items.size(); i += 100) {
            v.emplace_back(new PYXASNx500Name());
            PYXASNUtility::setDEREncoding(view(data().items[i].subjectDer), *v.back());
        }
        return v;
    }();
    return out;
}

PYXDBConnectInfo::FILE info(const std::string& base, PYXDBConnectInfo::ConnectType type) {
    return PYXDBConnectInfo::FILE(
        base.c_str(),
        PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(kPassword)), 5), type,
        PYXDBConnectInfo::ACCESS_READWRITE, nullptr, ".kdb", ".rdb", ".crl");
}

// ---------------------------------------------------------------------------
// The key database through connectDB's manager, with (Safe) and without
// (Plain) the undo journal and its syncs

struct Store {
    std::string base;
    std::unique_ptr<PYXDBManager> db;
};

Store& store(bool safe) {
    static Store s[2];
    return s[safe ? 1 : 0];
}

void BM_Store_Insert(benchmark::State& state, bool safe) {
    filedbtest::setJournal(safe);
    Store& s = store(safe);
    s.base = data().dir + (safe ? "/safe" : "/plain");
    for (const char* ext : {".kdb", ".rdb", ".crl"}) std::remove((s.base + ext).c_str());
    for (auto _ : state) {
        s.db.reset(PYXDBManager::connectDB(info(s.base, PYXDBConnectInfo::CONNECT_CREATE)));
        for (auto& r : records()) s.db->insertKey(*r);
    }
    s.db.reset();
}

void BM_Store_Open(benchmark::State& state, bool safe) {
    Store& s = store(safe);
    for (auto _ : state)
        s.db.reset(PYXDBManager::connectDB(info(s.base, PYXDBConnectInfo::CONNECT_OPEN)));
}

void BM_Store_LookupLabel(benchmark::State& state, bool safe) {
    PYXDBManager& db = *store(safe).db;
    for (auto _ : state)
        for (std::size_t i = 0; i < data().items.size(); i += 10) {
            PYXASNLabelString l;
            l.select(1);
            l.visibleString.set_value_C(data().items[i].label.c_str());
            delete db.getKeyByIndex(PYXDBManager::KeyUniqueIndex::LABEL, l);
        }
}

void BM_Store_LookupSubject(benchmark::State& state, bool safe) {
    PYXDBManager& db = *store(safe).db;
    for (auto _ : state)
        for (auto& n : subjects())
            delete db.getKeyByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_NAME, *n);
}

void BM_Store_Iterate(benchmark::State& state, bool safe) {
    PYXDBManager& db = *store(safe).db;
    for (auto _ : state) {
        std::unique_ptr<PYXDBIterator> it(db.getKeyIterator());
        while (PYXASNKeyRecord* r = db.getKeyNextRecord(*it)) delete r;
    }
}

void BM_Store_Delete(benchmark::State& state, bool safe) {
    PYXDBManager& db = *store(safe).db;
    for (auto _ : state)
        for (std::uint32_t id = 1; id <= data().items.size(); id += 10) {
            PYXASNInteger i;
            PYXDBUtility::recordIDToASN(id, i);
            db.deleteKeyByIndex(PYXDBManager::KeyUniqueIndex::RECORD_ID, i);
        }
}

// The last manager's release purges the deleted slots.
void BM_Store_Close(benchmark::State& state, bool safe) {
    for (auto _ : state) store(safe).db.reset();
    filedbtest::setJournal(true);
}

// ---------------------------------------------------------------------------
// SQLite: one table with the store's six keys of a record, unique where the
// store's are (label, signature, TBSCertificate, issuer and serial number)
// and indexed where its multi indexes are (subject, subjectPublicKeyInfo).
// Each insert computes the same record encoding and digests the store
// does; each look-up decodes the records it finds into the same objects.

struct LiteTable {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* byLabel = nullptr;
    sqlite3_stmt* bySubject = nullptr;
    sqlite3_stmt* all = nullptr;
    sqlite3_stmt* remove = nullptr;
    std::uint32_t lastID = 0;

    // safe: a rollback journal with synchronous=EXTRA; otherwise neither.
    LiteTable(const std::string& file, bool safe, bool create) {
        sqlite3_open(file.c_str(), &db);
        exec(safe ? "PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA"
                  : "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
        if (create)
            exec("CREATE TABLE keys(id INTEGER PRIMARY KEY, label TEXT UNIQUE, "
                 "signature BLOB UNIQUE, tbs BLOB UNIQUE, subject BLOB, spki BLOB, "
                 "issuer_serial BLOB UNIQUE, der BLOB);"
                 "CREATE INDEX keys_subject ON keys(subject);"
                 "CREATE INDEX keys_spki ON keys(spki)");
        prepare("INSERT INTO keys(id, label, signature, tbs, subject, spki, issuer_serial, der) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                insert);
        prepare("SELECT der FROM keys WHERE label = ?", byLabel);
        prepare("SELECT der FROM keys WHERE subject = ? ORDER BY id", bySubject);
        prepare("SELECT der FROM keys ORDER BY id", all);
        prepare("DELETE FROM keys WHERE id = ?", remove);
    }
    ~LiteTable() {
        for (sqlite3_stmt* s : {insert, byLabel, bySubject, all, remove}) sqlite3_finalize(s);
        sqlite3_close(db);
    }
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
            sqlite3_free(error);
        }
    }
    void prepare(const char* sql, sqlite3_stmt*& s) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    }

    // The record gets its ID as the store's insert gives it (the table is new).
    void add(PYXASNKeyRecord& r, const std::string& label) {
        PYXDBUtility::recordIDToASN(++lastID, r.recordID);
        const PYXASNx509Certificate& c = r.getCertificate();
        PYXASNIssuerAndSerialNumber ias;
        PYXASNUtility::getIssuerAndSerialNumber(c.tbsCertificate.issuer,
                                                c.tbsCertificate.serialNumber, ias);
        std::string keys[5] = {sha1(der_of(c.signatureValue)), sha1(der_of(c.tbsCertificate)),
                               sha1(der_of(c.tbsCertificate.subject)),
                               sha1(der_of(c.tbsCertificate.subjectPublicKeyInfo)),
                               sha1(der_of(ias))};
        std::string der = der_of(r);
        sqlite3_bind_int64(insert, 1, lastID);
        sqlite3_bind_text(insert, 2, label.c_str(), -1, SQLITE_STATIC);
        for (int k = 0; k < 5; ++k)
            sqlite3_bind_blob(insert, 3 + k, keys[k].data(), 20, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 8, der.data(), static_cast<int>(der.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }

    // Steps a query, decoding each row's record; the number of rows.
    int decodeRows(sqlite3_stmt* q) {
        int rows = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            PYXASNKeyRecord r;
            PYXASNUtility::setDEREncoding(
                PYXASNCBuffer(static_cast<unsigned char*>(const_cast<void*>(sqlite3_column_blob(q, 0))),
                              static_cast<std::uint32_t>(sqlite3_column_bytes(q, 0))),
                r);
            ++rows;
        }
        sqlite3_reset(q);
        return rows;
    }

    int bySubjectName(const PYXASNx500Name& name) {
        std::string digest = sha1(der_of(name));
        sqlite3_bind_blob(bySubject, 1, digest.data(), 20, SQLITE_STATIC);
        return decodeRows(bySubject);
    }
};

struct Lite {
    std::string file;
    std::unique_ptr<LiteTable> table;
};

Lite& lite(bool safe) {
    static Lite l[2];
    return l[safe ? 1 : 0];
}

void BM_SQLite_Insert(benchmark::State& state, bool safe) {
    Lite& l = lite(safe);
    l.file = data().dir + (safe ? "/safe.sqlite" : "/plain.sqlite");
    std::remove(l.file.c_str());
    for (auto _ : state) {
        l.table.reset(new LiteTable(l.file, safe, true));
        for (std::size_t i = 0; i < records().size(); ++i)
            l.table->add(*records()[i], data().items[i].label);
    }
    l.table.reset();
}

void BM_SQLite_Open(benchmark::State& state, bool safe) {
    Lite& l = lite(safe);
    for (auto _ : state) {
        l.table.reset(new LiteTable(l.file, safe, false));
        l.table->exec("SELECT count(*) FROM keys");
    }
}

void BM_SQLite_LookupLabel(benchmark::State& state, bool safe) {
    LiteTable& t = *lite(safe).table;
    for (auto _ : state)
        for (std::size_t i = 0; i < data().items.size(); i += 10) {
            sqlite3_bind_text(t.byLabel, 1, data().items[i].label.c_str(), -1, SQLITE_STATIC);
            benchmark::DoNotOptimize(t.decodeRows(t.byLabel));
        }
}

void BM_SQLite_LookupSubject(benchmark::State& state, bool safe) {
    LiteTable& t = *lite(safe).table;
    for (auto _ : state)
        for (auto& n : subjects()) benchmark::DoNotOptimize(t.bySubjectName(*n));
}

void BM_SQLite_Iterate(benchmark::State& state, bool safe) {
    LiteTable& t = *lite(safe).table;
    for (auto _ : state) benchmark::DoNotOptimize(t.decodeRows(t.all));
}

void BM_SQLite_Delete(benchmark::State& state, bool safe) {
    LiteTable& t = *lite(safe).table;
    for (auto _ : state)
        for (std::uint32_t id = 1; id <= data().items.size(); id += 10) {
            sqlite3_bind_int64(t.remove, 1, id);
            sqlite3_step(t.remove);
            sqlite3_reset(t.remove);
        }
}

void BM_SQLite_Close(benchmark::State& state, bool safe) {
    for (auto _ : state) {
        lite(safe).table->exec("VACUUM");
        lite(safe).table.reset();
    }
}

// ---------------------------------------------------------------------------
// Through the toolkit's interfaces: trust-point queries over 100 trusted
// roots beside an OpenSSL X509_STORE holding the same roots, looked up by
// subject; inserts and subject look-ups through connectDB's manager beside
// the SQLite table above (synchronous=EXTRA, as the manager's writes are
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

// The root records both sides insert.
std::vector<std::unique_ptr<PYXASNKeyRecord>> root_records() {
    std::vector<std::unique_ptr<PYXASNKeyRecord>> out;
    int n = 0;
    for (const std::string& der : roots().ders) {
        out.emplace_back(new PYXASNKeyRecord());
        PYXASNKeyRecord& record = *out.back();
        record.entry.select(1);
        PYXASNUtility::setDEREncoding(view(der), record.entry.certificate.inner);
        record.label.select(0);
        record.label.printableString.set_value_C(("root " + std::to_string(++n)).c_str());
        record.flags.set_value(PYXASNKeyRecordFlags::TRUSTED);
    }
    return out;
}

void BM_ManagerInsertRoots(benchmark::State& state) {
    auto rs = root_records();
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = temp_dir();
        std::unique_ptr<PYXDBManager> db(connectManager(
            dir + "/db", PYXDBConnectInfo::CONNECT_CREATE, PYXDBConnectInfo::ACCESS_READWRITE));
        state.ResumeTiming();
        for (auto& r : rs) db->insertKey(*r);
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

// SQLite: the table of the phases above, holding the same root records.
struct SQLiteDB {
    std::string dir = temp_dir();
    LiteTable table{dir + "/db.sqlite", true, true};
    ~SQLiteDB() { remove_dir(dir); }
};

void sqlite_insert_roots(SQLiteDB& s, const std::vector<std::unique_ptr<PYXASNKeyRecord>>& rs) {
    for (std::size_t i = 0; i < rs.size(); ++i)
        s.table.add(*rs[i], "root " + std::to_string(i + 1));
}

void BM_SQLiteInsertRoots(benchmark::State& state) {
    auto rs = root_records();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SQLiteDB> s(new SQLiteDB());
        state.ResumeTiming();
        sqlite_insert_roots(*s, rs);
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * roots().ders.size());
}
BENCHMARK(BM_SQLiteInsertRoots)->Unit(benchmark::kMillisecond);

// The look-up as the manager answers it: the subject's digest, then the
// rows, each decoded into a key record.
void BM_SQLiteLookupsBySubject(benchmark::State& state) {
    SQLiteDB s;
    sqlite_insert_roots(s, root_records());
    auto certs = decoded();
    for (auto _ : state) {
        for (int q = 0; q < kQueries; ++q)
            benchmark::DoNotOptimize(
                s.table.bySubjectName(certs[q % kRoots]->tbsCertificate.subject));
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_SQLiteLookupsBySubject)->Unit(benchmark::kMillisecond);

const char* const kPhases[] = {"Insert",  "Open",   "LookupLabel", "LookupSubject",
                               "Iterate", "Delete", "PurgingClose"};

// The whole sequence of phases, once per round (KEYDB_BENCH_ROUNDS, default
// 3), each phase one timed run, so later phases see the earlier ones; the
// figures are the medians over the rounds.
void registerAll() {
    struct Phase {
        void (*store)(benchmark::State&, bool);
        void (*sqlite)(benchmark::State&, bool);
    };
    const Phase phases[] = {
        {BM_Store_Insert, BM_SQLite_Insert},
        {BM_Store_Open, BM_SQLite_Open},
        {BM_Store_LookupLabel, BM_SQLite_LookupLabel},
        {BM_Store_LookupSubject, BM_SQLite_LookupSubject},
        {BM_Store_Iterate, BM_SQLite_Iterate},
        {BM_Store_Delete, BM_SQLite_Delete},
        {BM_Store_Close, BM_SQLite_Close},
    };
    const char* env = std::getenv("KEYDB_BENCH_ROUNDS");
    int rounds = env && std::atoi(env) > 0 ? std::atoi(env) : 3;
    for (int round = 0; round < rounds; ++round) {
        for (bool safe : {true, false}) {
            std::string suffix = safe ? "Safe" : "Plain";
            for (std::size_t k = 0; k < sizeof phases / sizeof phases[0]; ++k) {
                std::string phase = kPhases[k];
                benchmark::RegisterBenchmark(("Store" + suffix + "/" + phase).c_str(),
                                             phases[k].store, safe)
                    ->Iterations(1)
                    ->Repetitions(1)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("SQLite" + suffix + "/" + phase).c_str(),
                                             phases[k].sqlite, safe)
                    ->Iterations(1)
                    ->Repetitions(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// The name a phase's runs were reported under ("StoreSafe/Insert/iterations:1/...").
std::string reported(const benchutil::TimeReporter& reporter, const std::string& name) {
    for (const auto& t : reporter.times())
        if (t.first.compare(0, name.size() + 1, name + "/") == 0)
            return t.first;
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("records: %zu\n", data().items.size());
    records();
    subjects();
    registerAll();
    benchutil::TimeReporter reporter;
    // Each phase works on what the one before left, so the runs keep their
    // order whatever the command line asks (the last flag given holds).
    std::vector<char*> args(argv, argv + argc);
    char keepOrder[] = "--benchmark_enable_random_interleaving=false";
    args.push_back(keepOrder);
    args.push_back(nullptr);
    int rc = benchutil::run_benchmarks(argc + 1, args.data(), reporter);
    // The like-for-like goals: inserts as durable as SQLite's, and look-ups by label.
    for (const char* mode : {"Safe", "Plain"})
        for (const char* phase : kPhases) {
            std::string what = std::string(mode) + " " + phase;
            bool goal = what == "Safe Insert" || what == "Safe LookupLabel";
            reporter.print_pair(what,
                                reported(reporter, std::string("Store") + mode + "/" + phase),
                                reported(reporter, std::string("SQLite") + mode + "/" + phase),
                                goal ? 1.0 : -1);
        }
    reporter.print_pair("trust-point queries", "BM_TrustPointQueries", "BM_X509StoreLookups", -1);
    reporter.print_pair("manager inserts of roots", "BM_ManagerInsertRoots",
                        "BM_SQLiteInsertRoots", -1);
    reporter.print_pair("manager look-ups by subject", "BM_ManagerLookupsBySubject",
                        "BM_SQLiteLookupsBySubject", -1);
    return rc;
}
