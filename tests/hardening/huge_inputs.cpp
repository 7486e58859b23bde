// Inputs of hundreds of megabytes: a source line of 500 MB, 500 MB of line feeds, two million
// include lines over 2,000 files, and a saved document of 100 MB. Each runs in a child process
// with a deadline, which reports what it found and how far its peak memory grew; the growth
// must stay within a small multiple of the input.
//
// This is the program hdlix_huge_tests (tests.cmake). It carries the label no-sanitizer: under
// ASan or TSan these inputs take many minutes, and the ordinary CI run covers them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/context.h"
#include "build/build_test_support.h"
#include "db/dependency_database.h"
#include "db/json_reader.h"
#include "hardening/hardening_support.h"
#include "scanner/scanner.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::ChildOutcome;
using testing::record;
using testing::run_in_child;
using testing::TempTree;

constexpr long long mebibyte = 1024 * 1024;
constexpr long long five_hundred_megabytes = 500'000'000;
constexpr unsigned deadline_seconds = 900;

// Writes head, then piece over and over until the file holds at least size bytes in all, then
// tail, without ever holding more than a mebibyte of it in memory.
long long write_repeated(const std::string& path, const std::string& head, const std::string& piece,
                         long long size, const std::string& tail) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  std::string chunk;
  while (chunk.size() < mebibyte) chunk += piece;
  long long written = 0;
  const auto put = [&](const char* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t wrote = ::write(fd, bytes, count);
      if (wrote <= 0) return false;
      bytes += wrote;
      count -= static_cast<std::size_t>(wrote);
      written += wrote;
    }
    return true;
  };
  bool ok = put(head.data(), head.size());
  while (ok && written + static_cast<long long>(chunk.size() + tail.size()) <= size) {
    ok = put(chunk.data(), chunk.size());
  }
  while (ok && written + static_cast<long long>(tail.size()) < size) {
    ok = put(piece.data(), piece.size());
  }
  ok = ok && put(tail.data(), tail.size());
  ::close(fd);
  return ok ? written : -1;
}

// Runs work in a child, expects it to finish clean, and reports the time and memory it took.
ChildOutcome measure(const char* what, long long input_bytes,
                     const std::function<std::string()>& work) {
  const auto start = std::chrono::steady_clock::now();
  ChildOutcome outcome = run_in_child(deadline_seconds, work);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("measured: %s: input %.1f MiB, %.1f s, peak memory grew by %.1f MiB\n", what,
              static_cast<double>(input_bytes) / mebibyte, seconds,
              static_cast<double>(outcome.peak_growth_bytes) / mebibyte);
  EXPECT_TRUE(outcome.finished) << outcome.problem;
  EXPECT_EQ(outcome.problem, "");
  return outcome;
}

// Builds the one root, then writes, loads into a fresh context and checks it; returns what
// differed from the expected records.
std::string build_and_round_trip(const std::string& root, double reference_time,
                                 const std::vector<FileInfo>& files) {
  Context built;
  built.add_root_file(root);
  if (built.build() != 0) return "the build failed: " + built.error;
  std::unordered_map<std::string, FileInfo> expected;
  for (const auto& file : files) expected.emplace(file.name, file);
  if (built.db.file_info != expected) return "the build recorded other files";
  if (built.check_up_to_date(reference_time) != 1) return "the build is not up to date";

  Context loaded;
  loaded.add_root_file(root);
  const std::string json = built.get_json();
  if (loaded.load_json(json) != 0) return "the document did not load";
  // The loaded records have no visited marks; the built ones were marked by the check.
  for (auto& [key, info] : built.db.file_info) info.visited = false;
  if (loaded.db.file_info != built.db.file_info) return "the loaded records differ";
  if (loaded.db.root_files != built.db.root_files) return "the loaded roots differ";
  if (loaded.check_up_to_date(reference_time) != 1) return "the loaded build is not up to date";
  return {};
}

TEST(HugeInputTest, FiveHundredMegabyteLineWithoutLineFeedIsScannedWhole) {
  TempTree tree;
  tree.write("first.vh", "");
  tree.write("last.vh", "");
  tree.set_mtime("first.vh", 1700000001);
  tree.set_mtime("last.vh", 1700000001);
  // Tokens of every kind that stays on its line: no line comment and no directive that
  // consumes the rest of the line, which here would be the rest of the file.
  const std::string piece = "wire [7:0] a_1 = 8'hFF + 4'b10xz; /* c */ $d(\"s\\\"q\"); `M x; ";
  const long long size = write_repeated("long.sv", "`include \"first.vh\" ", piece,
                                        five_hundred_megabytes, " `include \"last.vh\"");
  ASSERT_GE(size, five_hundred_megabytes);
  tree.set_mtime("long.sv", 1700000002);

  const ChildOutcome outcome = measure("500 MB line, build and round trip", size, [] {
    return build_and_round_trip(
        "long.sv", 1700000002.0,
        {record("long.sv", 1700000002.0, {"./first.vh", "./last.vh"}),
         record("./first.vh", 1700000001.0, {}), record("./last.vh", 1700000001.0, {})});
  });
  // The text is read once and handed to the scanner without a copy.
  EXPECT_LE(outcome.peak_growth_bytes, size + 64 * mebibyte);

  measure("500 MB line, scanner position", size, [size]() -> std::string {
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    std::FILE* file = std::fopen("long.sv", "rb");
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      text.append(buffer, got);
    }
    std::fclose(file);
    Scanner scanner;
    scanner.reset(std::move(text));
    scanner.run();
    if (scanner.pos != static_cast<std::uint64_t>(size)) return "pos is not at the end";
    if (scanner.line != 1) return "line is not 1";
    if (scanner.column != size + 1) return "column is " + std::to_string(scanner.column);
    if (scanner.includes != std::vector<std::string>{"first.vh", "last.vh"}) return "includes";
    return {};
  });
}

TEST(HugeInputTest, FiveHundredMegabytesOfLineFeedsAreScannedWhole) {
  TempTree tree;
  const long long size = write_repeated("feeds.sv", "", "\n", five_hundred_megabytes, "");
  ASSERT_EQ(size, five_hundred_megabytes);
  tree.set_mtime("feeds.sv", 1700000002);

  const ChildOutcome outcome = measure("500 MB of line feeds, build and round trip", size, [] {
    return build_and_round_trip("feeds.sv", 1700000002.0, {record("feeds.sv", 1700000002.0, {})});
  });
  EXPECT_LE(outcome.peak_growth_bytes, size + 64 * mebibyte);

  measure("500 MB of line feeds, scanner position", size, [size]() -> std::string {
    Scanner scanner;
    scanner.reset(std::string(static_cast<std::size_t>(size), '\n'));
    scanner.run();
    if (scanner.pos != static_cast<std::uint64_t>(size)) return "pos is not at the end";
    if (scanner.line != size + 1) return "line is " + std::to_string(scanner.line);
    if (scanner.column != 1) return "column is " + std::to_string(scanner.column);
    return {};
  });
}

// 2,000 files, each including every earlier one by name, latest first: two million include
// lines, a chain 2,000 deep, and every file but the first reached about a thousand times. The
// memo and the include cache keep it to one read and one scan per file.
TEST(HugeInputTest, TwoThousandFilesEachIncludingEveryEarlierOneKeepEveryEdge) {
  constexpr int file_count = 2000;
  const auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "f%04d.vh", i);
    return std::string(text);
  };
  TempTree tree;
  long long source_bytes = 0;
  for (int i = 0; i < file_count; ++i) {
    std::string text;
    for (int j = i - 1; j >= 0; --j) text += "`include \"" + name(j) + "\"\n";
    source_bytes += static_cast<long long>(text.size());
    tree.write(name(i), text);
    tree.set_mtime(name(i), 1700000000 + i);
  }

  const ChildOutcome outcome =
      measure("2,000 files, 1,999,000 include lines", source_bytes, [&]() -> std::string {
        std::vector<FileInfo> files;
        for (int i = 0; i < file_count; ++i) {
          std::vector<std::string> includes;
          for (int j = i - 1; j >= 0; --j) includes.push_back("./" + name(j));
          // The root keeps the name it was given; every other file is reached as "./" + name.
          files.push_back(record(i == file_count - 1 ? name(i) : "./" + name(i), 1700000000.0 + i,
                                 std::move(includes)));
        }
        return build_and_round_trip(name(file_count - 1), 1700000000.0 + file_count - 1, files);
      });
  // The expected records, the built, the loaded and the JSON text all hold about as much as
  // the sources.
  EXPECT_LE(outcome.peak_growth_bytes, 8 * source_bytes + 64 * mebibyte);
}

// One generated entry of a large saved document. Every 1000th name holds bytes that must be
// escaped, so that the escapes are read at scale too.
std::string document_key(long long i) {
  char text[64];
  std::snprintf(text, sizeof text, "lib/block_%03lld/unit_%07lld.sv", i % 997, i);
  std::string key = text;
  if (i % 1000 == 0) key += " \"q\" \\ \x01";
  return key;
}

std::string escaped(const std::string& raw) {
  std::string out;
  for (const char byte : raw) {
    if (byte == '"') {
      out += "\\\"";
    } else if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\x01') {
      out += "\\u0001";
    } else {
      out += byte;
    }
  }
  return out;
}

std::vector<std::string> document_includes(long long i) {
  std::vector<std::string> includes;
  for (long long k = 1; k <= 8; ++k) includes.push_back(document_key((i * 7 + k * 131) % 300000));
  return includes;
}

std::string document_record(long long i) {
  std::string text = "{\"name\": \"" + escaped(document_key(i)) +
                     "\", \"timestamp\": 1700000000.123456, \"includes\": [";
  const std::vector<std::string> includes = document_includes(i);
  for (std::size_t k = 0; k < includes.size(); ++k) {
    if (k != 0) text += ", ";
    text += "\"" + escaped(includes[k]) + "\"";
  }
  return text + "]}";
}

TEST(HugeInputTest, HundredMegabyteDocumentLoadsAndWritesWhole) {
  constexpr long long document_size = 100'000'000;
  std::string text =
      "{\"root_files\": [" + document_record(0) + ", " + document_record(1) + "], \"file_info\": {";
  long long count = 0;
  while (static_cast<long long>(text.size()) < document_size) {
    if (count != 0) text += ", ";
    text += "\"" + escaped(document_key(count)) + "\": " + document_record(count);
    ++count;
  }
  text += "}}";

  const ChildOutcome outcome =
      measure("100 MB document, load, write and load", static_cast<long long>(text.size()),
              [&]() -> std::string {
                Context loaded;
                if (loaded.load_json(text) != 0) return "the document did not load";
                if (static_cast<long long>(loaded.db.file_info.size()) != count) {
                  return "file_info holds " + std::to_string(loaded.db.file_info.size());
                }
                for (const long long i : {0LL, 1000LL, count / 2, count - 1}) {
                  const FileInfo* info = loaded.db.find(document_key(i));
                  if (info == nullptr ||
                      *info != record(document_key(i), 1700000000.123456, document_includes(i))) {
                    return "record " + std::to_string(i) + " differs";
                  }
                }
                if (loaded.db.root_files.size() != 2 ||
                    loaded.db.root_files[1] != *loaded.db.find(document_key(1))) {
                  return "the roots differ";
                }
                // Written again, the same entries in another order take the same bytes.
                const std::string rewritten = loaded.get_json();
                if (rewritten.size() != text.size()) return "the rewritten size differs";
                Context reloaded;
                if (reloaded.load_json(rewritten) != 0) return "the rewritten did not load";
                if (reloaded.db.file_info != loaded.db.file_info ||
                    reloaded.db.root_files != loaded.db.root_files) {
                  return "the rewritten document holds other records";
                }
                return {};
              });
  // Two databases and one rewritten text at a time, each a few times the document.
  EXPECT_LE(outcome.peak_growth_bytes, 10 * static_cast<long long>(text.size()));
}

}  // namespace
}  // namespace hdlix
