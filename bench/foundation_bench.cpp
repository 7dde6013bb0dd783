// The costs callers pay everywhere: a traced function while the trace is off,
// and appending to the toolkit's byte buffers, beside std::vector<uint8_t>.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "asnbuffer.h"
#include "benchutil.h"
#include "pyxbuffer.h"
#include "pyxtrace.h"

namespace {

void TraceSentryWhileOff(benchmark::State& state) {
    PYXTrace::globalTrace().turnOff();
    for (auto _ : state) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "traced");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(TraceSentryWhileOff);

void TraceSentryFilteredOut(benchmark::State& state) {
    // On, but another component: the filter check alone, without the lock.
    char path[] = "/tmp/pyxbench-XXXXXX";
    int fd = mkstemp(path);
    PYXTrace trace(0, PYXTRACE_SSL, 0xFFFFFFFFul, path, 1 << 20, 1);
    PYXTrace* saved = PYXTrace::s_defaultTracePtr;
    PYXTrace::s_defaultTracePtr = &trace;
    for (auto _ : state) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "traced");
        benchmark::ClobberMemory();
    }
    PYXTrace::s_defaultTracePtr = saved;
    trace.turnOff();
    close(fd);
    unlink(path);
}
BENCHMARK(TraceSentryFilteredOut);

const std::uint8_t kChunk[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

void AppendBytesVector(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> v;
        for (int64_t i = 0; i < state.range(0); ++i) v.push_back(static_cast<std::uint8_t>(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(AppendBytesVector)->Arg(64)->Arg(4096);

void AppendBytesASNBuffer(benchmark::State& state) {
    for (auto _ : state) {
        PYXASNBuffer b;
        for (int64_t i = 0; i < state.range(0); ++i) b.append(static_cast<unsigned char>(i));
        benchmark::DoNotOptimize(b.current);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(AppendBytesASNBuffer)->Arg(64)->Arg(4096);

void AppendChunksVector(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> v;
        for (int64_t i = 0; i < state.range(0); ++i) v.insert(v.end(), kChunk, kChunk + 32);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 32);
}
BENCHMARK(AppendChunksVector)->Arg(4)->Arg(128);

void AppendChunksASNBuffer(benchmark::State& state) {
    for (auto _ : state) {
        PYXASNBuffer b;
        for (int64_t i = 0; i < state.range(0); ++i) b.append(kChunk, 32);
        benchmark::DoNotOptimize(b.current);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 32);
}
BENCHMARK(AppendChunksASNBuffer)->Arg(4)->Arg(128);

// Every PYXBuffer append builds a new body (its bytes never change once
// shared), so appending n chunks copies O(n^2) bytes.
void AppendChunksPYXBuffer(benchmark::State& state) {
    for (auto _ : state) {
        PYXBuffer b;
        for (int64_t i = 0; i < state.range(0); ++i) b.append(32, kChunk);
        benchmark::DoNotOptimize(b.getValue());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 32);
}
BENCHMARK(AppendChunksPYXBuffer)->Arg(4)->Arg(128);

void CopyPYXBuffer(benchmark::State& state) {
    PYXBuffer b(32, kChunk);
    for (auto _ : state) {
        PYXBuffer copy(b);
        benchmark::DoNotOptimize(copy.getValue());
    }
}
BENCHMARK(CopyPYXBuffer);

void CopyVector(benchmark::State& state) {
    std::vector<std::uint8_t> v(kChunk, kChunk + 32);
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(v);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(CopyVector);

// Prints, after the usual table, each toolkit benchmark's time as a multiple
// of its peer's.
class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter()
        : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        const char* pairs[][2] = {
            {"AppendBytesASNBuffer/64", "AppendBytesVector/64"},
            {"AppendBytesASNBuffer/4096", "AppendBytesVector/4096"},
            {"AppendChunksASNBuffer/4", "AppendChunksVector/4"},
            {"AppendChunksASNBuffer/128", "AppendChunksVector/128"},
            {"AppendChunksPYXBuffer/4", "AppendChunksVector/4"},
            {"AppendChunksPYXBuffer/128", "AppendChunksVector/128"},
            {"CopyPYXBuffer", "CopyVector"},
        };
        for (const auto& p : pairs) print_ratio(p[0], p[1], 6);
    }
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return benchutil::run_benchmarks(argc, argv, reporter);
}
