// Keys moved through the key-management API at two sizes: importing every
// label of a database of 100 and of 1 000 certificate records into a new
// database, exporting them into a new database, a database into a key ring
// and that key ring into a new database. The time per record at 1 000 stays
// within twice the time per record at 100 (the moves are linear).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnx509certificate.h"
#include "benchutil.h"
#include "kmdb.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxkeyadmin.h"
#include "x509gen.h"

namespace {

const char kPassword[] = "bench";

struct Source {
    std::string file;
    std::vector<std::string> names;
    std::vector<PYXKM_LabelList> list;
};

struct Data {
    std::string dir;
    Source sizes[2];

    Data() {
        char pattern[] = "/tmp/kmimport-bench-XXXXXX";
        dir = mkdtemp(pattern);
        if (PYXKM_Init() != 0)
            std::abort();
        EVP_PKEY* key = x509gen::newKey();
        const unsigned counts[2] = {100, 1000};
        for (unsigned s = 0; s < 2; ++s) {
            Source& src = sizes[s];
            src.file = dir + "/source" + std::to_string(counts[s]) + ".kdb";
            PYXKM_DB_HANDLE h = nullptr;
            if (PYXKM_CreateNewKeyDb(src.file.c_str(), kPassword, 0, &h) != 0)
                std::abort();
            for (unsigned i = 0; i < counts[s]; ++i) {
                std::string label = "cert" + std::to_string(i);
                X509* x = x509gen::newCertificate(label, nullptr, key, key, i + 1, false);
                std::string bytes = x509gen::der(x);
                X509_free(x);
                PYXASNx509Certificate certificate;
                PYXASNUtility::setDEREncoding(
                    PYXASNCBuffer(reinterpret_cast<unsigned char*>(&bytes[0]),
                                  static_cast<std::uint32_t>(bytes.size())),
                    certificate);
                PYXASNLabelString text;
                KMCMS_SetLabel(label.c_str(), text);
                PYXASNKeyRecord record;
                KMCMS_MakeCertKeyRecord(certificate, text, record, 1, 0);
                kmglobal::registryManager(h)->insertKey(record);
                src.names.push_back(label);
            }
            PYXKM_CloseKeyDb(h);
            src.list.resize(src.names.size());
            for (unsigned i = 0; i < src.names.size(); ++i)
                src.list[i] = {&src.names[i][0], i + 1 < src.names.size() ? &src.list[i + 1] : nullptr};
        }
        EVP_PKEY_free(key);
    }
    ~Data() {
        std::string command = "rm -rf '" + dir + "'";
        if (std::system(command.c_str()) != 0) {
        }
    }
};

Data& data() {
    static Data d;
    return d;
}

const Source& sourceOf(benchmark::State& state) {
    return data().sizes[state.range(0) == 100 ? 0 : 1];
}

std::string fresh(const char* name) {
    std::string file = data().dir + "/" + name;
    PYXKM_RemoveKeyDb(file.c_str());
    unlink(file.c_str());
    return file;
}

void ImportKeys(benchmark::State& state) {
    const Source& src = sourceOf(state);
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = fresh("import.kdb");
        PYXKM_DB_HANDLE h = nullptr;
        if (PYXKM_CreateNewKeyDb(file.c_str(), kPassword, 0, &h) != 0)
            state.SkipWithError("create");
        state.ResumeTiming();
        if (PYXKM_ImportKeys(h, src.file.c_str(), kPassword, &src.list[0]) != 0)
            state.SkipWithError("import");
        state.PauseTiming();
        PYXKM_CloseKeyDb(h);
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(src.names.size());
}
BENCHMARK(ImportKeys)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void ExportKeysToDb(benchmark::State& state) {
    const Source& src = sourceOf(state);
    PYXKM_DB_HANDLE h = nullptr;
    if (PYXKM_OpenKeyDb(src.file.c_str(), kPassword, &h) != 0)
        state.SkipWithError("open");
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = fresh("export.kdb");
        state.ResumeTiming();
        if (PYXKM_ExportKeys(h, 2, file.c_str(), kPassword, &src.list[0]) != 0)
            state.SkipWithError("export");
    }
    PYXKM_CloseKeyDb(h);
    state.counters["records"] = static_cast<double>(src.names.size());
}
BENCHMARK(ExportKeysToDb)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void Kdb2Kyr(benchmark::State& state) {
    const Source& src = sourceOf(state);
    std::string ring = data().dir + "/out.kyr";
    for (auto _ : state)
        if (PYXKM_Kdb2Kyr(src.file.c_str(), kPassword, ring.c_str(), kPassword) != 0)
            state.SkipWithError("to key ring");
    state.counters["records"] = static_cast<double>(src.names.size());
}
BENCHMARK(Kdb2Kyr)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void Kyr2Kdb(benchmark::State& state) {
    const Source& src = sourceOf(state);
    std::string ring = data().dir + "/in" + std::to_string(state.range(0)) + ".kyr";
    if (PYXKM_Kdb2Kyr(src.file.c_str(), kPassword, ring.c_str(), kPassword) != 0)
        state.SkipWithError("to key ring");
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = fresh("ring.kdb");
        state.ResumeTiming();
        if (PYXKM_Kyr2Kdb(ring.c_str(), kPassword, file.c_str(), kPassword) != 0)
            state.SkipWithError("to database");
    }
    state.counters["records"] = static_cast<double>(src.names.size());
}
BENCHMARK(Kyr2Kdb)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter()
        : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Ten times the records in at most twenty times the time: ratio 0.05.
        for (const char* name : {"ImportKeys", "ExportKeysToDb", "Kdb2Kyr", "Kyr2Kdb"})
            print_pair((std::string(name) + ": 1 000 records / 100 records").c_str(),
                       (std::string(name) + "/1000").c_str(), (std::string(name) + "/100").c_str(),
                       0.05);
    }
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return benchutil::run_benchmarks(argc, argv, reporter);
}
