#include "flow/unit_readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corpus_generator.h"
#include "flow/design_units.h"
#include "scanner/scanner.h"

namespace hdlix::flow {
namespace {

struct ScannedFile {
  std::string path;
  std::string text;
  CodeSpans spans;
};

ScannedFile scanned(std::string path, const std::string& text) {
  ScannedFile file{std::move(path), {}, {}};
  Scanner scanner;
  scanner.code_spans = &file.spans;
  scanner.reset(text);
  scanner.run();
  file.text = scanner.text;
  return file;
}

// Files of every text class and size, the first one given again at the end with other text
// (the later must win, as a build that met a path twice would keep it), and empty ones.
std::vector<ScannedFile> files_to_read() {
  using bench::TextClass;
  std::vector<ScannedFile> files;
  std::uint64_t seed = 1;
  for (const TextClass text_class :
       {TextClass::Ordinary, TextClass::CommentDense, TextClass::StringDense,
        TextClass::DirectiveDense, TextClass::LongLine, TextClass::Crlf}) {
    for (const std::size_t size : {0, 1, 700, 5000, 40000}) {
      const std::string path = "f" + std::to_string(files.size()) + ".sv";
      files.push_back(scanned(path, bench::generate_text(text_class, size, seed++)));
    }
  }
  files.push_back(scanned("f5.sv", "module again; child u (); endmodule"));
  files.push_back(scanned("f0.sv", "package late; endpackage"));
  return files;
}

// What reading every file in turn on one thread gives.
std::unordered_map<std::string, FileUnits> read_in_turn(const std::vector<ScannedFile>& files) {
  std::unordered_map<std::string, FileUnits> units;
  for (const ScannedFile& file : files) units[file.path] = extract_units(file.text, file.spans);
  return units;
}

TEST(UnitReaders, GiveWhatReadingInTurnGivesForEveryNumberOfWorkersAndBudget) {
  const std::vector<ScannedFile> files = files_to_read();
  const auto expected = read_in_turn(files);
  ASSERT_EQ(expected.at("f0.sv").declared.size(), 1u);
  struct Row {
    unsigned workers;
    std::size_t budget;
  };
  // A budget of nothing has the caller read every file itself, one of a few bytes most of them.
  for (const Row row : {Row{0, UnitReaders::default_budget}, Row{1, UnitReaders::default_budget},
                        Row{3, UnitReaders::default_budget}, Row{1, 0}, Row{2, 3000}}) {
    SCOPED_TRACE(testing::Message() << row.workers << " workers, budget " << row.budget);
    UnitReaders readers(row.workers, row.budget);
    // Twice over, to see that a finished reader starts afresh; the caller's buffer is
    // overwritten after each hand-over, as a build reuses its own.
    for (int round = 0; round < 2; ++round) {
      std::unordered_map<std::string, FileUnits> out;
      std::string buffer;
      for (const ScannedFile& file : files) {
        buffer = file.text;
        readers.read(file.path, buffer, file.spans);
        buffer.assign(buffer.size(), '`');
      }
      readers.finish(out);
      EXPECT_EQ(out, expected);
    }
  }
}

TEST(UnitReaders, FinishWithNothingGivenLeavesTheMapAsItWas) {
  for (const unsigned workers : {0u, 2u}) {
    UnitReaders readers(workers);
    std::unordered_map<std::string, FileUnits> out;
    out["kept.sv"].packages = {"p"};
    readers.finish(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.at("kept.sv").packages, std::vector<std::string>{"p"});
  }
}

TEST(UnitReaders, WorkersComeFromTheEnvironmentOrTheMachine) {
  struct Row {
    const char* value;
    unsigned workers;
  };
  for (const Row row : {Row{"0", 0}, Row{"2", 2}, Row{"99", 16}, Row{"x", 0}, Row{"-1", 0},
                        Row{" 1", 0}, Row{"1x", 0}, Row{"", 0}}) {
    SCOPED_TRACE(row.value);
    ::setenv("HDLIX_UNIT_WORKERS", row.value, 1);
    EXPECT_EQ(unit_workers_for_build(), row.workers);
  }
  ::unsetenv("HDLIX_UNIT_WORKERS");
  EXPECT_EQ(unit_workers_for_build(), std::thread::hardware_concurrency() > 1 ? 1u : 0u);
}

}  // namespace
}  // namespace hdlix::flow
