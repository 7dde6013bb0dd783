// The key database through the toolkit's interfaces: trust-point queries
// over 100 trusted roots beside an OpenSSL X509_STORE holding the same roots
// and looked up by subject; inserts and subject look-ups through connectDB's
// manager beside SQLite with the same records in one table indexed by label
// and subject digest (synchronous=FULL, as the file store's writes are
// crash-safe).
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "benchutil.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"

namespace {

const int kRoots = 100;
const int kQueries = 1000;

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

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

PYXDBManager* connect(const std::string& base, PYXDBConnectInfo::ConnectType type,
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
        std::unique_ptr<PYXDBManager> w(connect(dir + "/db", PYXDBConnectInfo::CONNECT_CREATE,
                                                PYXDBConnectInfo::ACCESS_READWRITE));
        int n = 0;
        for (const std::string& der : roots().ders) insert_root(*w, der, ++n);
        w.reset();
        db.reset(connect(dir + "/db", PYXDBConnectInfo::CONNECT_OPEN,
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
            STACK_OF(X509)* found = X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(xs[q % kRoots]));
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
        std::unique_ptr<PYXDBManager> db(connect(dir + "/db", PYXDBConnectInfo::CONNECT_CREATE,
                                                 PYXDBConnectInfo::ACCESS_READWRITE));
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
            std::unique_ptr<PYXASNKeyRecordContainer> found(store.db->getKeyByIndex(
                PYXDBManager::KeyMultiIndex::SUBJECT_NAME, certs[q % kRoots]->tbsCertificate.subject));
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
        sqlite3_prepare_v2(db, "INSERT INTO keys(label, subject, der) VALUES(?, ?, ?)", -1,
                           &insert, nullptr);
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
            PYXBuffer name = PYXASNUtility::getDEREncoding(certs[q % kRoots]->tbsCertificate.subject);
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

}  // namespace

int main(int argc, char** argv) {
    std::printf("roots: %zu self-signed sha1WithRSA certificates, %d queries per iteration\n",
                roots().ders.size(), kQueries);
    benchutil::TimeReporter reporter;
    int rc = 1;
    try {
        rc = benchutil::run_benchmarks(argc, argv, reporter);
    } catch (const PYXException& e) {
        std::fprintf(stderr, "error %d %s\n", e.getError(), e.getMessage().c_str());
        return 1;
    }
    reporter.print_ratio("BM_TrustPointQueries", "BM_X509StoreLookups", 6);
    reporter.print_ratio("BM_ManagerInsertRoots", "BM_SQLiteInsertRoots", 6);
    reporter.print_ratio("BM_ManagerLookupsBySubject", "BM_SQLiteLookupsBySubject", 6);
    return rc;
}
