// The database operations a build and a check lean on: memo lookups, inserts, copies, clear.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "db/dependency_database.h"
#include "synthetic_database.h"

namespace {

// Gives the synthetic paths with indexes first to first + count - 1. The benchmarks call it before
// their timed loops, so that building the strings is not measured.
std::vector<std::string> paths_of(std::size_t count, std::size_t first = 0) {
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) paths.push_back(hdlix::bench::synthetic_path(first + i));
  return paths;
}

// One new record per path, as the placeholders of a build go in.
void BM_GetOrInsertNew(benchmark::State& state) {
  const auto paths = paths_of(static_cast<std::size_t>(state.range(0)));
  hdlix::DependencyDatabase db;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration starts empty, and the paths are distinct, so every timed call inserts.
    // Freeing the previous iteration's records falls in the paused part.
    db = hdlix::DependencyDatabase();
    state.ResumeTiming();
    for (const auto& path : paths) benchmark::DoNotOptimize(&db.get_or_insert(path));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

// The memo hit of a file included again.
void BM_FindHit(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  hdlix::DependencyDatabase db = hdlix::bench::synthetic_database(n);
  const auto paths = paths_of(n);
  for (auto _ : state) {
    for (const auto& path : paths) benchmark::DoNotOptimize(db.find(path));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

// The cost of a lookup that finds nothing, with paths of the same shape as the recorded ones.
void BM_FindMiss(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  hdlix::DependencyDatabase db = hdlix::bench::synthetic_database(n);
  // The database holds indexes 0 to n - 1 and these run from n to 2n - 1: with n = 10000 the first
  // is rtl/r1/top_010000.sv, which no record has.
  const auto paths = paths_of(n, n);
  for (auto _ : state) {
    for (const auto& path : paths) benchmark::DoNotOptimize(db.find(path));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

// A root record is a copy of the record in file_info.
void BM_AddRoot(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const hdlix::DependencyDatabase source = hdlix::bench::synthetic_database(n);
  hdlix::DependencyDatabase db;
  for (auto _ : state) {
    state.PauseTiming();
    db.root_files.clear();
    state.ResumeTiming();
    // Every record goes in as a root here, headers too, so n copies are timed, not the n / 10
    // roots of the synthetic tree.
    for (const auto& [path, info] : source.file_info) db.add_root(info);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_Clear(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const hdlix::DependencyDatabase source = hdlix::bench::synthetic_database(n);
  hdlix::DependencyDatabase db;
  for (auto _ : state) {
    state.PauseTiming();
    // clear() uses up its input, so each iteration needs a full copy again, made while the timer
    // is stopped.
    db = source;
    state.ResumeTiming();
    db.clear();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The check's first step: every visited mark back to false.
void BM_ResetVisited(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  hdlix::DependencyDatabase db = hdlix::bench::synthetic_database(n);
  for (auto _ : state) {
    for (auto& [path, info] : db.file_info) info.visited = false;
    // Makes the compiler treat the marks as read, so it cannot drop the stores or merge them
    // across iterations.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The reported time is for a whole pass over the 10000 or 100000 paths, not for one call: 500 us
// at 10000 means 50 ns each. The items rate is already per path.
BENCHMARK(BM_GetOrInsertNew)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindHit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMiss)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddRoot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Clear)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResetVisited)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
