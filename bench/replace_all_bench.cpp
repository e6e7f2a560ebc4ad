// ReplaceAll(text, "\r\n", "\n") as the driver calls it (text moved in), next
// to a memcpy of the same buffer, on 1, 16 and 128 MiB (and 1 GiB for the
// common case).
//
//   lines:  80-byte lines, each ending in CR LF (the common clipboard text)
//   pairs:  nothing but CR LF pairs (one match every two bytes)
//   no_cr:  80-byte lines ending in LF only (no candidate at all)
// and the lines through each of ReplaceAll's paths, whichever this
// processor would choose.

#include "text/pair_paths.hpp"
#include "text/replace_all.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

namespace {

enum Shape { kLines, kPairs, kNoCr };

std::string MakeText(Shape shape, size_t size)
{
    std::string text;
    text.reserve(size);
    size_t i = 0;
    while (text.size() < size) {
        switch (shape) {
        case kLines:
        case kNoCr:
            for (int c = 0; c < 78; ++c)
                text += static_cast<char>('!' + (i++ % 90));
            text += shape == kLines ? "\r\n" : "x\n";
            break;
        case kPairs:
            text += "\r\n";
            break;
        }
    }
    text.resize(size);
    return text;
}

void BM_ReplaceAll(benchmark::State& state, Shape shape)
{
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const std::string text = MakeText(shape, size);
    std::string work;
    for (auto _ : state) {
        work = text; // untimed: the driver hands over its own copy by move
        const auto start = std::chrono::steady_clock::now();
        std::string result = ReplaceAll(std::move(work), "\r\n", "\n");
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(result.data());
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The lines through one path, whatever this processor would choose: the
// vector paths side by side with memchr alone.
const replace_all::PairPath* MemchrOnly() { return nullptr; }

void BM_LinesThrough(benchmark::State& state, const replace_all::PairPath* (*path)())
{
    if (path != &MemchrOnly && !path()) {
        state.SkipWithError("this path is not built here or this processor cannot run it");
        return;
    }
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const std::string text = MakeText(kLines, size);
    std::string work;
    for (auto _ : state) {
        work = text;
        const auto start = std::chrono::steady_clock::now();
        const size_t result = replace_all::CompactWith(path(), work.data(), work.size(), "\r\n", 2, "\n", 1);
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_Memcpy(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const std::string text = MakeText(kLines, size);
    std::string target(size, '\0');
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), text.data(), size);
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(16)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// 16 MiB still fits in a large last-level cache and 128 MiB does not, so
// their ratio also measures the cache; 1 GiB against 128 MiB shows the
// growth with both out of it.
void LargeSizes(benchmark::internal::Benchmark* b)
{
    Sizes(b);
    b->Arg(1024);
}

} // namespace

BENCHMARK(BM_Memcpy)->Apply(LargeSizes);
BENCHMARK_CAPTURE(BM_ReplaceAll, lines, kLines)->Apply(LargeSizes);
BENCHMARK_CAPTURE(BM_ReplaceAll, pairs, kPairs)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReplaceAll, no_cr, kNoCr)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_LinesThrough, memchr, &MemchrOnly)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_LinesThrough, sse2, &replace_all::Sse2PairPath)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_LinesThrough, avx2, &replace_all::Avx2PairPath)->Apply(Sizes);

BENCHMARK_MAIN();
