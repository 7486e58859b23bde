// JSON writer and reader throughput on the database of a large build (bytes of JSON per second).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "db/dependency_database.h"
#include "db/json_reader.h"
#include "db/json_writer.h"
#include "synthetic_database.h"

namespace {

void BM_WriteDocument(benchmark::State& state) {
  const hdlix::DependencyDatabase db =
      hdlix::bench::synthetic_database(static_cast<std::size_t>(state.range(0)));
  const hdlix::JsonWriter writer;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = writer.write_document(db);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

// The reader fills the map as it goes, so the inserts are part of what is measured; clearing
// the previous iteration's records is not.
void BM_LoadJson(benchmark::State& state) {
  const std::string text = hdlix::JsonWriter().write_document(
      hdlix::bench::synthetic_database(static_cast<std::size_t>(state.range(0))));
  hdlix::DependencyDatabase db;
  for (auto _ : state) {
    state.PauseTiming();
    db = hdlix::DependencyDatabase();
    state.ResumeTiming();
    const bool ok = hdlix::load_json(db, text);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["records"] = static_cast<double>(db.file_info.size());
}

// A load into a database that holds the previous load's records, as a context that loads
// again does: clearing those records and refilling a map that keeps its buckets are measured.
void BM_ReloadJson(benchmark::State& state) {
  const std::string text = hdlix::JsonWriter().write_document(
      hdlix::bench::synthetic_database(static_cast<std::size_t>(state.range(0))));
  hdlix::DependencyDatabase db;
  hdlix::load_json(db, text);
  for (auto _ : state) {
    const bool ok = hdlix::load_json(db, text);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["records"] = static_cast<double>(db.file_info.size());
}

BENCHMARK(BM_WriteDocument)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJson)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadJson)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
