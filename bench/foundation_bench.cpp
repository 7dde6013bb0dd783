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

// Appends of range(0) bytes at a time (1: the single-byte form) into an
// empty buffer until it holds range(1) bytes, as an encoder fills its output.
const std::vector<std::uint8_t>& block_source() {
    static const std::vector<std::uint8_t> block(1024, 0x5A);
    return block;
}

const std::uint8_t* piece(int64_t size) {
    return size <= 32 ? kChunk : block_source().data();
}

void AppendVector(benchmark::State& state) {
    const int64_t size = state.range(0), total = state.range(1);
    const std::uint8_t* p = piece(size);
    for (auto _ : state) {
        std::vector<std::uint8_t> v;
        if (size == 1)
            for (int64_t i = 0; i < total; ++i) v.push_back(static_cast<std::uint8_t>(i));
        else
            for (int64_t i = 0; i < total; i += size) v.insert(v.end(), p, p + size);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void AppendASNBuffer(benchmark::State& state) {
    const int64_t size = state.range(0), total = state.range(1);
    const std::uint8_t* p = piece(size);
    for (auto _ : state) {
        PYXASNBuffer b;
        if (size == 1)
            for (int64_t i = 0; i < total; ++i) b.append(static_cast<unsigned char>(i));
        else
            for (int64_t i = 0; i < total; i += size) b.append(p, static_cast<std::uint32_t>(size));
        benchmark::DoNotOptimize(b.current);
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void AppendPYXBuffer(benchmark::State& state) {
    const int64_t size = state.range(0), total = state.range(1);
    const std::uint8_t* p = piece(size);
    for (auto _ : state) {
        PYXBuffer b;
        if (size == 1)
            for (int64_t i = 0; i < total; ++i) {
                unsigned char c = static_cast<unsigned char>(i);
                b.append(1, &c);
            }
        else
            for (int64_t i = 0; i < total; i += size) b.append(static_cast<unsigned>(size), p);
        benchmark::DoNotOptimize(b.getValue());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void AppendSizes(benchmark::internal::Benchmark* b) {
    for (int64_t total : {4096, 1 << 20})
        for (int64_t size : {1, 4, 1024}) b->Args({size, total});
}
BENCHMARK(AppendVector)->Apply(AppendSizes);
BENCHMARK(AppendASNBuffer)->Apply(AppendSizes);
BENCHMARK(AppendPYXBuffer)->Apply(AppendSizes);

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

// Prints, after the usual table, one line per buffer and its peer.
class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter()
        : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        const char* kinds[][2] = {{"ASNBuffer", "PYXASNBuffer"}, {"PYXBuffer", "PYXBuffer"}};
        for (const auto& kind : kinds)
            for (const char* total : {"4096", "1048576"})
                for (const char* size : {"1", "4", "1024"}) {
                    std::string args = std::string("/") + size + "/" + total;
                    // Single bytes and 1 KiB pieces must keep up with the vector.
                    double goal = std::string(size) == "4" ? 0.8 : 1.0;
                    print_pair(std::string(kind[1]) + " append " + size + " B to " + total,
                               std::string("Append") + kind[0] + args, "AppendVector" + args, goal);
                }
        print_pair("PYXBuffer copy of 32 B", "CopyPYXBuffer", "CopyVector", 0.8);
    }
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return benchutil::run_benchmarks(argc, argv, reporter);
}
