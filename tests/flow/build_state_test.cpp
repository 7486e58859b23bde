#include "flow/build_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "db/json_format.h"
#include "flow/byte_digest.h"
#include "flow/kept_records.h"
#include "hdlix.h"
#include "support/built_document.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using namespace built;
using testing::TempTree;

TEST(BuildStateTest, TheLibraryLoadsTheDocumentWithItsStateUnchanged) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n`include \"nowhere.vh\"\n", base},
                {"inc/a.vh", "", base}};
  Built run;
  build(run, options_of({"top.sv"}, {"inc"}));
  ASSERT_NE(run.document, run.library_document);
  hdlix_context* plain = hdlix_create();
  hdlix_context* with_state = hdlix_create();
  ASSERT_EQ(hdlix_load_json(plain, run.library_document.c_str()), 0);
  ASSERT_EQ(hdlix_load_json(with_state, run.document.c_str()), 0);
  EXPECT_STREQ(hdlix_get_json(with_state), hdlix_get_json(plain));
  hdlix_destroy(plain);
  hdlix_destroy(with_state);
  // The state comes after the library's last member.
  EXPECT_LT(run.document.find("\"file_info\""), run.document.find("\"hdlix_build_state\""));
}

TEST(BuildStateTest, ReadsBackWhatItWrote) {
  TempTree tree{{"rtl/top.sv", "`include \"sub/a.vh\"\n`include \"gone.vh\"\n", base},
                {"inc/sub/a.vh", "", base}};
  std::filesystem::create_symlink("nowhere", "inc/gone.vh");
  FlowOptions options = options_of({"rtl/top.sv"}, {"no_such_dir", "inc"},
                                   {{"WIDTH", "8", false}, {"a\"b\\c", "", true}});
  options.library_dirs = {"lib"};
  options.library_files = {"cells.v"};
  options.library_extensions = {".v", ".sv"};
  options.all_branches = true;
  options.units = true;
  options.tops = {"top", "other"};
  Built run;
  build(run, options);
  BuildState read;
  long long version = 0;
  ASSERT_EQ(read_build_state(run.document, read, version), StateReading::Whole);
  EXPECT_EQ(read.started.tv_sec, started_late.tv_sec);
  EXPECT_EQ(read.started.tv_nsec, started_late.tv_nsec);
  EXPECT_EQ(read.options.roots, options.roots);
  EXPECT_EQ(read.options.incdirs, options.incdirs);
  ASSERT_EQ(read.options.macros.size(), 2u);
  EXPECT_EQ(read.options.macros[1].name, "a\"b\\c");
  EXPECT_TRUE(read.options.macros[1].undefine);
  EXPECT_EQ(read.options.library_extensions, options.library_extensions);
  EXPECT_TRUE(read.options.all_branches);
  EXPECT_TRUE(read.options.units);
  EXPECT_EQ(read.options.tops, options.tops);
  // For sub/a.vh the directory holding the last component is asked, present or not.
  // gone.vh then asks every directory the search holds by then.
  std::vector<std::string> paths;
  std::vector<bool> present;
  for (const DirectoryState& dir : read.directories) {
    paths.push_back(dir.path);
    present.push_back(dir.present);
  }
  // Then the directory of each source given by name that no search asked: cells.v's.
  EXPECT_EQ(paths, (std::vector<std::string>{"no_such_dir/sub", "inc/sub", "no_such_dir", "inc",
                                             "rtl", "."}));
  EXPECT_EQ(present, (std::vector<bool>{false, true, false, true, true, true}));
  EXPECT_EQ(read.directories, run.state.directories);
  EXPECT_EQ(read.links, (std::vector<std::string>{"inc/gone.vh"}));
  EXPECT_EQ(read.unresolved,
            (std::vector<std::pair<std::string, std::string>>{{"rtl/top.sv", "gone.vh"}}));
}

TEST(BuildStateTest, ADocumentCutAnywhereOrWithAByteChangedIsNotTrusted) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n", base}, {"a.vh", "", base}};
  Built run;
  build(run, options_of({"top.sv"}, {"."}));
  BuildState read;
  long long version = 0;
  for (std::size_t cut = 0; cut < run.document.size(); ++cut) {
    const StateReading reading = read_build_state(run.document.substr(0, cut), read, version);
    EXPECT_NE(reading, StateReading::Whole) << "cut at " << cut;
  }
  for (std::size_t at = 0; at < run.document.size(); ++at) {
    std::string damaged = run.document;
    damaged[at] ^= 0x01;
    EXPECT_NE(read_build_state(damaged, read, version), StateReading::Whole) << "byte " << at;
  }
  EXPECT_EQ(read_build_state(run.library_document, read, version), StateReading::Absent);
  EXPECT_EQ(read_build_state(run.document + "\n", read, version), StateReading::Damaged);
}

TEST(BuildStateTest, AStateOfAnotherVersionIsNamed) {
  const std::string text =
      "{\"root_files\": [], \"file_info\": {}, \"hdlix_build_state\": {\"version\": 7, "
      "\"future\": 1}}";
  BuildState read;
  long long version = 0;
  EXPECT_EQ(read_build_state(text, read, version), StateReading::UnknownVersion);
  EXPECT_EQ(version, 7);
  EXPECT_EQ(decide(text, {}).reason, "build state of version 7, this hdlix keeps version 4");
}

// A state an earlier hdlix kept, whose digest was taken another way, is rebuilt, never trusted:
// its version is refused before its digest is looked at.
TEST(BuildStateTest, AStateOfTheVersionBeforeIsRebuilt) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n", base}, {"inc/a.vh", "", base}};
  settle(tree);
  Built run;
  const FlowOptions options = options_of({"top.sv"}, {"inc"});
  build(run, options);
  ASSERT_TRUE(decide(run.document, options).up_to_date) << decide(run.document, options).reason;
  std::string earlier = run.document;
  const std::string now = "{\"version\": " + std::to_string(build_state_version) + ", ";
  const std::size_t at = earlier.find(now);
  ASSERT_NE(at, std::string::npos);
  earlier.replace(at, now.size(),
                  "{\"version\": " + std::to_string(build_state_version - 1) + ", ");
  const Verdict verdict = decide(earlier, options);
  EXPECT_FALSE(verdict.up_to_date);
  EXPECT_EQ(verdict.reason, "build state of version " + std::to_string(build_state_version - 1) +
                                ", this hdlix keeps version " +
                                std::to_string(build_state_version));
}

// The digest tells apart any change of one byte, to any value, at any place (the eight lanes'
// words, the words left after them, the last bytes), every length the text can be cut to, and
// two top bits changed one lane's word apart, which a lane that only multiplied would let
// cancel out.
TEST(BuildStateTest, TheDigestSeesEveryChangedByteAndEveryCut) {
  std::mt19937_64 random(23);
  std::string text(64 * 5 + 8 * 3 + 5, '\0');
  for (char& byte : text) byte = static_cast<char>(random());
  const std::uint64_t whole = digest_of(text);
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const unsigned change : {0x01u, 0x80u, 0xffu, 0x5au}) {
      std::string damaged = text;
      damaged[at] = static_cast<char>(static_cast<unsigned char>(damaged[at]) ^ change);
      EXPECT_NE(digest_of(damaged), whole) << "byte " << at << " ^ " << change;
    }
  }
  for (std::size_t at = 7; at + 64 < text.size(); at += 8) {
    std::string damaged = text;
    damaged[at] = static_cast<char>(static_cast<unsigned char>(damaged[at]) ^ 0x80u);
    damaged[at + 64] = static_cast<char>(static_cast<unsigned char>(damaged[at + 64]) ^ 0x80u);
    EXPECT_NE(digest_of(damaged), whole) << "top bits of bytes " << at << " and " << at + 64;
  }
  std::vector<std::uint64_t> cuts;
  for (std::size_t size = 0; size <= text.size(); ++size) {
    cuts.push_back(digest_of(std::string_view(text).substr(0, size)));
  }
  std::sort(cuts.begin(), cuts.end());
  EXPECT_EQ(std::adjacent_find(cuts.begin(), cuts.end()), cuts.end());
  // Zero bytes, which leave a plain xor unchanged, still count by their number.
  EXPECT_NE(digest_of(std::string(64, '\0')), digest_of(std::string(65, '\0')));
  EXPECT_NE(digest_of(std::string(3, '\0')), digest_of(std::string(4, '\0')));
}

TEST(BuildStateTest, OnlyTheLibrarysOpeningOrAPrefixOfItLooksLikeADocument) {
  EXPECT_TRUE(looks_like_document(""));
  EXPECT_TRUE(looks_like_document("{\"root_f"));
  EXPECT_TRUE(looks_like_document("{\"root_files\": [{\"name\": "));
  EXPECT_FALSE(looks_like_document("module top; endmodule\n"));
  EXPECT_FALSE(looks_like_document("[]"));
  EXPECT_FALSE(looks_like_document("{\"other\": 1}"));
}

// The compiler is kept by name, and a build under one compiler is not up to date for another;
// under its own, the directories its search asked (the current one among them) are watched.
TEST(BuildStateTest, TheCompilerIsKeptAndComparedByName) {
  for (const Compiler compiler : {Compiler::None, Compiler::Verilator, Compiler::Icarus}) {
    SCOPED_TRACE(static_cast<int>(compiler));
    TempTree tree{{"top.sv", "`include \"a.vh\"\n", base}, {"inc/keep", "", base}};
    settle(tree);
    FlowOptions options = options_of({"top.sv"}, {"inc"});
    options.compiler = compiler;
    Built run;
    build(run, options);
    BuildState read;
    long long version = 0;
    ASSERT_EQ(read_build_state(run.document, read, version), StateReading::Whole);
    EXPECT_EQ(read.options.compiler, compiler);
    EXPECT_TRUE(decide(run.document, options).up_to_date);
    FlowOptions other = options;
    other.compiler = compiler == Compiler::Verilator ? Compiler::Icarus : Compiler::Verilator;
    EXPECT_EQ(decide(run.document, other).reason, "--compiler changed");
  }
}

// document with the first from in its state replaced by to and its digest taken again: a
// state whose bytes the reader must judge on their own.
std::string signed_again(const std::string& document, std::string_view from, std::string_view to) {
  std::string body = document.substr(0, document.size() - digest_digits - 3);
  const std::size_t at = body.find(from, body.find("\"hdlix_build_state\""));
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) body.replace(at, from.size(), to);
  return body + hex_of(digest_of(body)) + "\"}}";
}

constexpr std::string_view empty_library = "{\"root_files\": [], \"file_info\": {}}";

DirectoryState directory(std::string path, bool present, bool covered) {
  DirectoryState dir;
  dir.path = std::move(path);
  dir.present = present;
  dir.covered = covered;
  return dir;
}

// Every kind of kept directory reads back as written, absent ones among present ones, and
// also absent ones with fields an absent directory does not get (read field by field).
TEST(BuildStateTest, EveryKindOfDirectoryReadsBackAsWritten) {
  DirectoryState present = directory("inc", true, false);
  present.device = 2049;
  present.inode = 1234567;
  present.mtime = {1797463768, 770246123};
  present.ctime = {1797463769, 5};
  DirectoryState listed = present;
  listed.path = "out";
  listed.listing = "0123456789abcdef";
  DirectoryState odd_absent = directory("gone", false, true);
  odd_absent.listing = "0123456789abcdef";
  DirectoryState absent_with_time = directory("gone/too", false, false);
  absent_with_time.mtime = {0, 1};
  const std::vector<std::vector<DirectoryState>> cases = {
      {},
      {directory("a/sub", false, true)},
      {directory("a/sub", false, false)},
      {directory("a/sub", false, true), directory("b/sub", false, false), present,
       directory("c/\"quoted\"\\sub", false, true), listed, directory("", false, false)},
      {odd_absent, absent_with_time, present, directory("last", false, true)},
      {directory("x]], \"links\": [", false, true), present, directory("y]]", false, false)},
  };
  for (const std::vector<DirectoryState>& directories : cases) {
    SCOPED_TRACE(directories.size());
    BuildState state;
    state.started = {1797463770, 0};
    state.directories = directories;
    state.links = {"inc/gone.vh"};
    const std::string document = write_document_with_state(empty_library, state);
    BuildState read;
    long long version = 0;
    ASSERT_EQ(read_build_state(document, read, version), StateReading::Whole);
    EXPECT_EQ(read.directories, directories);
    EXPECT_EQ(read.links, state.links);
  }
}

// The walk list a document of run's records holds, as the writer makes it.
std::string walk_list_of(const Built& run) {
  KeptRecords records;
  const std::string_view library(run.library_document);
  if (!records.read(library.substr(0, library.size() - 1))) {
    ADD_FAILURE() << "the library's part is not in the writer's form";
    return {};
  }
  return records.walk_list(false);
}

// The state of document hands on the walk list and the kept scans exactly as written.
void expect_walk_and_scans(const std::string& document, std::string_view walk_list,
                           const std::vector<ScanRecord>& scans) {
  BuildState read;
  long long version = 0;
  std::string_view walk;
  ASSERT_EQ(read_build_state(document, read, version, nullptr, &walk), StateReading::Whole);
  EXPECT_EQ(walk, walk_list);
  ASSERT_EQ(read_build_state_with_scans(document, read, version), StateReading::Whole);
  EXPECT_EQ(read.scans, scans);
}

// The walk list is handed on exactly as written, whatever brackets and quotes its paths hold,
// with the scans after it or without; its cut or damaged text is refused by the digest.
TEST(BuildStateTest, TheWalkListReadsBackAsWrittenWhateverItsPathsSpell) {
  // A root may spell the scans' opening: a header's name cannot hold a quote.
  TempTree tree{{"r]].sv", "`include \"a]].vh\"\n`include \"c]]\"\n", base},
                {"b]], \"scans\": [.sv", "`include \"c]]\"\n", base},
                {"a]].vh", "`include \"d]]]\"\n", base},
                {"c]]", "", base},
                {"d]]]", "", base}};
  Built run;
  build(run, options_of({"r]].sv", "b]], \"scans\": [.sv"}, {"."}));
  const std::string expected = walk_list_of(run);
  for (const std::string_view name : {"r]].sv", "a]].vh", "b]], \"scans\": [.sv", "c]]", "d]]]"}) {
    std::string quoted;
    json::append_quoted(quoted, name);
    EXPECT_NE(expected.find(quoted.substr(1)), std::string::npos) << name;
  }
  ScanRecord scan;
  scan.path = "e]]";
  scan.names = {"]], \"scans\": [", "]]"};
  for (const bool with_scans : {false, true}) {
    SCOPED_TRACE(with_scans ? "scans after it" : "the digest after it");
    BuildState state = run.state;
    if (with_scans) state.scans = {scan};
    const std::string document = write_document_with_state(run.library_document, state);
    expect_walk_and_scans(document, expected, state.scans);
    BuildState read;
    long long version = 0;
    for (std::size_t at = document.find(", \"walk\": "); at < document.size(); ++at) {
      std::string damaged = document;
      damaged[at] ^= 0x01;
      EXPECT_NE(read_build_state(damaged, read, version), StateReading::Whole) << "byte " << at;
    }
  }
}

// Random roots and kept scans whose names are made of brackets, quotes, commas, blanks and
// backslashes: the walk list the state hands on is the one written, every time.
TEST(BuildStateTest, RandomNamesOfBracketsAndQuotesLeaveTheWalkListAsWritten) {
  constexpr std::string_view alphabet = "]][[\",: \\sca";
  std::mt19937 random(181226);
  const auto random_name = [&](std::size_t index) {
    std::string name = "r" + std::to_string(index);
    for (std::size_t i = random() % 12; i > 0; --i) name += alphabet[random() % alphabet.size()];
    return name;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TempTree tree;
    tree.write("h.vh", "");
    tree.set_mtime("h.vh", base);
    std::vector<std::string> roots;
    for (std::size_t i = 0; i <= random() % 4; ++i) {
      roots.push_back(random_name(i));
      tree.write(roots.back(), "`include \"h.vh\"\n");
      tree.set_mtime(roots.back(), base);
    }
    Built run;
    build(run, options_of(roots, {"."}));
    const std::string expected = walk_list_of(run);
    ASSERT_FALSE(expected.empty());
    BuildState state = run.state;
    for (std::size_t i = random() % 3; i > 0; --i) {
      ScanRecord scan;
      scan.path = random_name(i);
      scan.names = {random_name(i + 1), "]], \"scans\": ["};
      state.scans.push_back(std::move(scan));
    }
    const std::string document = write_document_with_state(run.library_document, state);
    expect_walk_and_scans(document, expected, state.scans);
  }
}

// Every number the state keeps reads back as written over its whole range, short and long;
// one past the range, a sign where none may stand, or an absent directory's fields cut or
// changed, is damage.
TEST(BuildStateTest, NumbersAndFieldsReadBackOverTheirRangeAndNoFurther) {
  constexpr std::int64_t low = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t high = std::numeric_limits<std::int64_t>::max();
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Row {
    std::uint64_t unsigned_value;
    std::int64_t signed_value;
  };
  const Row rows[] = {
      {0, 0},
      {9, -1},
      {10, -10},
      {999999999999999999ull, -999999999999999999ll},
      {1000000000000000000ull, -1000000000000000000ll},
      {9999999999999999999ull, high},
      {10000000000000000000ull, low},
      {top, low + 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.unsigned_value);
    BuildState state;
    state.started = {static_cast<time_t>(row.signed_value), 999999999};
    DirectoryState dir = directory("inc", true, false);
    dir.device = row.unsigned_value;
    dir.inode = top - row.unsigned_value;
    dir.mtime = {static_cast<time_t>(row.signed_value), 0};
    dir.ctime = {static_cast<time_t>(~row.signed_value), 1};
    state.directories = {dir};
    state.scans = {ScanRecord{
        "a.vh", row.unsigned_value, top - row.unsigned_value, 7, row.signed_value, {"b.vh"}}};
    const std::string document = write_document_with_state(empty_library, state);
    BuildState read;
    long long version = 0;
    ASSERT_EQ(read_build_state_with_scans(document, read, version), StateReading::Whole);
    EXPECT_EQ(read.started.tv_sec, state.started.tv_sec);
    EXPECT_EQ(read.started.tv_nsec, state.started.tv_nsec);
    EXPECT_EQ(read.directories, state.directories);
    EXPECT_EQ(read.scans, state.scans);
  }

  BuildState state;
  DirectoryState dir = directory("inc", true, false);
  dir.device = top;
  dir.inode = 42;
  dir.mtime = {high, 5};
  dir.ctime = {low, 6};
  state.directories = {directory("a/sub", false, true), dir, directory("b/sub", false, false)};
  const std::string document = write_document_with_state(empty_library, state);
  struct Damage {
    std::string_view from;
    std::string_view to;
  };
  const Damage damages[] = {
      {"18446744073709551615", "18446744073709551616"},
      {"18446744073709551615", "99999999999999999999"},
      {"18446744073709551615", "184467440737095516150"},
      {"9223372036854775807", "9223372036854775808"},
      {"-9223372036854775808", "-9223372036854775809"},
      {"-9223372036854775808", "-"},
      {", 42, ", ", -42, "},
      {", 42, ", ", , "},
      {", 42, ", ", +42, "},
      {", 5]", ", 5x]"},
      {"\"a/sub\", false, true, 0, 0, [0, 0], [0, 0], \"\"]",
       "\"a/sub\", false, true, 0, 0, [0, 0], [0, 0], \"\""},
      {"\"a/sub\", false, true, 0, 0, [0, 0], [0, 0], \"\"]",
       "\"a/sub\", false, true, 0, 0, [0, 0], [0, 0]]"},
      {"\"a/sub\", false, true, 0, 0,", "\"a/sub\", false, true, 0, 0 ,"},
      {"\"b/sub\", false, false, 0, 0, [0, 0], [0, 0], \"\"]",
       "\"b/sub\", false, false, 0, 0, [0, 0], [0, 0], \"\"]]"},
      {"\"b/sub\", false, false,", "\"b/sub\", false, maybe,"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(std::string(damage.from) + " -> " + std::string(damage.to));
    BuildState read;
    long long version = 0;
    EXPECT_EQ(read_build_state(signed_again(document, damage.from, damage.to), read, version),
              StateReading::Damaged);
  }
  // The same text signed again without a change is whole: the damage alone fails it.
  BuildState read;
  long long version = 0;
  EXPECT_EQ(read_build_state(signed_again(document, "inc", "inc"), read, version),
            StateReading::Whole);
  EXPECT_EQ(read.directories, state.directories);
}

}  // namespace
}  // namespace hdlix::flow

namespace hdlix::flow {
namespace {

// What the reader against the current options leaves, made whole, must be what the whole
// reader gives, for every byte of the state changed and signed again: the same bytes are
// refused, the same state read, the same lists found equal to the current options.
TEST(BuildStateTest, ReadingAgainstTheOptionsAcceptsAndGivesWhatTheWholeReadDoes) {
  DirectoryState present = directory("inc", true, false);
  present.device = 2049;
  present.inode = 77;
  present.mtime = {1797463768, 770246123};
  present.ctime = {1797463769, 5};
  DirectoryState listed = present;
  listed.path = "o\\ut";
  listed.listing = "0123456789abcdef";
  BuildState state;
  state.started = {1797463770, 9};
  state.options.roots = {"top.sv", "q\"uote.sv", "a_root_longer_than_any_short_string.sv"};
  state.options.incdirs = {"inc", "t\tab"};
  state.options.macros = {{"X", "1", false}};
  state.directories = {directory("inc/sub", false, true), present,
                       directory("c/\"quoted\"\\sub", false, false), listed,
                       directory("lib/sub", false, true)};
  state.links = {"inc/gone.vh"};
  state.unresolved = {{"top.sv", "gen.vh"}};
  const std::string document = write_document_with_state(empty_library, state);
  const std::size_t state_at = document.find("\"hdlix_build_state\"");
  const std::size_t digits = document.size() - digest_digits - 3;

  struct Now {
    const char* name;
    std::vector<std::string> roots;
    std::vector<std::string> incdirs;
  };
  const Now nows[] = {
      {"the same", state.options.roots, state.options.incdirs},
      {"a root fewer", {"top.sv", "q\"uote.sv"}, state.options.incdirs},
      {"a root more",
       {"top.sv", "q\"uote.sv", "a_root_longer_than_any_short_string.sv", "x.sv"},
       state.options.incdirs},
      {"a root's last byte",
       {"top.sv", "q\"uote.sv", "a_root_longer_than_any_short_string.sw"},
       state.options.incdirs},
      {"no roots", {}, state.options.incdirs},
      {"include directories swapped", state.options.roots, {"t\tab", "inc"}},
      {"no include directories", state.options.roots, {}},
  };
  const auto expect_same_reading = [&](const std::string& text, const Now& now) {
    BuildState whole;
    long long whole_version = 0;
    std::size_t whole_end = 0;
    std::string_view whole_walk;
    const StateReading expected =
        read_build_state(text, whole, whole_version, &whole_end, &whole_walk);
    FlowOptions options;
    options.roots = now.roots;
    options.incdirs = now.incdirs;
    BuildState read;
    long long version = 0;
    std::size_t end = 0;
    std::string_view walk;
    StateAgainst against;
    ASSERT_EQ(read_build_state_against(text, options, read, version, against, &end, &walk),
              expected);
    EXPECT_EQ(version, whole_version);
    EXPECT_EQ(end, whole_end);
    if (expected != StateReading::Whole) return;
    EXPECT_EQ(walk, whole_walk);
    EXPECT_EQ(against.same_roots, whole.options.roots == now.roots);
    EXPECT_EQ(against.same_incdirs, whole.options.incdirs == now.incdirs);
    EXPECT_TRUE(read.options.roots.empty());
    EXPECT_TRUE(read.directories.empty());
    std::vector<std::string> uncovered;
    for (const KeptDirectory& dir : against.uncovered) uncovered.emplace_back(dir.path);
    std::vector<std::string> expected_uncovered;
    for (const DirectoryState& dir : whole.directories) {
      if (!dir.covered) expected_uncovered.push_back(dir.path);
    }
    EXPECT_EQ(uncovered, expected_uncovered);
    read_kept_lists(against, read);
    EXPECT_EQ(read.started.tv_sec, whole.started.tv_sec);
    EXPECT_EQ(read.started.tv_nsec, whole.started.tv_nsec);
    EXPECT_EQ(read.options, whole.options);
    EXPECT_EQ(read.directories, whole.directories);
    EXPECT_EQ(read.links, whole.links);
    EXPECT_EQ(read.unresolved, whole.unresolved);
    EXPECT_EQ(read.own_names, whole.own_names);
  };
  for (const Now& now : nows) {
    SCOPED_TRACE(now.name);
    expect_same_reading(document, now);
  }
  // Every byte of the state, changed to bytes that the writer writes nearby, signed again.
  const Now& same = nows[0];
  for (std::size_t at = state_at; at < digits; ++at) {
    for (const char byte : {'0', '9', '"', '\\', ']', ',', ' ', 't', 'x'}) {
      if (document[at] == byte) continue;
      std::string body = document.substr(0, digits);
      body[at] = byte;
      SCOPED_TRACE("byte " + std::to_string(at) + " to " + std::string(1, byte));
      expect_same_reading(body + hex_of(digest_of(body)) + "\"}}", same);
    }
  }
}

}  // namespace
}  // namespace hdlix::flow
