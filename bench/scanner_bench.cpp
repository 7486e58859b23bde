// Scanner throughput on in-memory text of several classes (bytes per second of text).
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "corpus_generator.h"
#include "scanner/scanner.h"

namespace {

using hdlix::bench::TextClass;

constexpr std::size_t large_text = std::size_t{4} << 20;
// The average file of the end-to-end trees.
constexpr std::size_t file_text = 10000;

const std::string& text_of(TextClass text_class, std::size_t size) {
  static std::array<std::string, 6> large;
  static std::array<std::string, 6> small;
  auto& slot = (size == large_text ? large : small)[static_cast<std::size_t>(text_class)];
  if (slot.empty()) slot = hdlix::bench::generate_text(text_class, size, 42);
  return slot;
}

// run alone: the copy into the scanner and its destruction stay outside the timed region.
void BM_ScannerRun(benchmark::State& state, TextClass text_class) {
  const std::string& text = text_of(text_class, large_text);
  std::optional<hdlix::Scanner> scanner;
  std::size_t includes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scanner.emplace();
    scanner->reset(text);
    state.ResumeTiming();
    scanner->run();
    includes = scanner->includes.size();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["includes"] = static_cast<double>(includes);
}

// run_baseline alone: the walk of a processor without AVX2, on the same texts.
void BM_ScannerRunBaseline(benchmark::State& state, TextClass text_class) {
  const std::string& text = text_of(text_class, large_text);
  std::optional<hdlix::Scanner> scanner;
  for (auto _ : state) {
    state.PauseTiming();
    scanner.emplace();
    scanner->reset(text);
    state.ResumeTiming();
    scanner->run_baseline();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What the file scan pays per file: a fresh scanner, the text moved in, run, and destruction,
// on a file of average size.
void BM_ScanOneFile(benchmark::State& state, TextClass text_class) {
  const std::string& text = text_of(text_class, file_text);
  std::string copy;
  for (auto _ : state) {
    state.PauseTiming();
    copy = text;
    state.ResumeTiming();
    hdlix::Scanner scanner;
    scanner.reset(std::move(copy));
    scanner.run();
    benchmark::DoNotOptimize(scanner.includes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  constexpr TextClass classes[] = {TextClass::Ordinary,    TextClass::CommentDense,
                                   TextClass::StringDense, TextClass::DirectiveDense,
                                   TextClass::LongLine,    TextClass::Crlf};
  for (TextClass text_class : classes) {
    const std::string name = hdlix::bench::text_class_name(text_class);
    benchmark::RegisterBenchmark(("BM_ScannerRun/" + name).c_str(), BM_ScannerRun, text_class)
        ->Unit(benchmark::kMillisecond);
  }
  for (TextClass text_class : classes) {
    const std::string name = hdlix::bench::text_class_name(text_class);
    benchmark::RegisterBenchmark(("BM_ScannerRunBaseline/" + name).c_str(), BM_ScannerRunBaseline,
                                 text_class)
        ->Unit(benchmark::kMillisecond);
  }
  for (TextClass text_class : classes) {
    const std::string name = hdlix::bench::text_class_name(text_class);
    benchmark::RegisterBenchmark(("BM_ScanOneFile/" + name).c_str(), BM_ScanOneFile, text_class)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
