// The sound decision taken from a document's text alone must be the one taken from the
// records the library's reader loads from the same text, or decline to decide.
#include "flow/kept_records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/context.h"
#include "build/search_watch.h"
#include "db/json_writer.h"
#include "flow/build_state.h"
#include "flow/byte_digest.h"
#include "flow/directory_watch.h"
#include "flow/update_decision.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using testing::TempTree;

constexpr std::int64_t base = 1600000000;
constexpr timespec started_late{base + 1000, 500};

// Paths that the writer must escape, and one with a long common prefix.
const std::vector<std::string> odd_paths = {"q\"uote.vh",
                                            "back\\slash.vh",
                                            "tab\t.vh",
                                            "line\nbreak.vh",
                                            std::string("c\x01trl.vh"),
                                            "a_directory_name_longer_than_a_word/deeper/x.vh"};

// A document with its state, whose library part is library_part exactly as given.
std::string with_state(const std::string& library_part, const FlowOptions& options) {
  // The roots' directory is watched; dated before the build, as a tree nobody edits.
  const timespec dated[2] = {{base, 0}, {base, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, ".", dated, 0), 0);
  const SearchWatch watch;
  return write_document_with_state(library_part, capture_build_state(options, watch, started_late));
}

struct Decided {
  std::optional<Verdict> from_text;
  Verdict from_records;
};

Decided decide_both(const std::string& document, const FlowOptions& options,
                    std::optional<double> reference = std::nullopt) {
  Decided both;
  Context as_needed;
  const Verdict first = decide_update(document, options, reference, Records::AsNeeded, as_needed);
  if (!first.loaded) both.from_text = first;
  Context loaded;
  both.from_records = decide_update(document, options, reference, Records::Loaded, loaded);
  EXPECT_TRUE(both.from_records.loaded);
  EXPECT_FALSE(both.from_records.unreadable);
  return both;
}

// top.sv includes every odd path and a.vh; a.vh includes itself and top.sv.
struct OddTree {
  OddTree() {
    tree.write("top.sv", "");
    tree.write("a.vh", "");
    for (const std::string& path : odd_paths) tree.write(path, "");
    for (const std::string& path : all()) tree.set_mtime(path, base, 123456789);
    FileInfo& top = context.db.get_or_insert("top.sv");
    top.name = "top.sv";
    top.timestamp = stamp;
    top.includes = odd_paths;
    top.includes.emplace_back("a.vh");
    FileInfo& a = context.db.get_or_insert("a.vh");
    a.name = "a.vh";
    a.timestamp = stamp;
    a.includes = {"a.vh", "top.sv"};
    for (const std::string& path : odd_paths) {
      FileInfo& record = context.db.get_or_insert(path);
      record.name = path;
      record.timestamp = stamp;
    }
    context.db.add_root(context.db.file_info.at("top.sv"));
    options.roots = {"top.sv"};
  }
  std::vector<std::string> all() const {
    std::vector<std::string> paths = odd_paths;
    paths.emplace_back("top.sv");
    paths.emplace_back("a.vh");
    return paths;
  }

  static constexpr double stamp = 1600000000.123457;
  TempTree tree;
  Context context;
  FlowOptions options;
};

TEST(KeptRecordsTest, DecidesFromTheWritersTextAsFromTheLoadedRecords) {
  OddTree odd;
  const std::string library = odd.context.get_json();
  const std::string document = with_state(library, odd.options);

  Decided both = decide_both(document, odd.options);
  ASSERT_TRUE(both.from_text.has_value());
  EXPECT_TRUE(both.from_text->up_to_date) << both.from_text->reason;
  EXPECT_TRUE(both.from_records.up_to_date) << both.from_records.reason;

  // Each odd path, touched in turn, is named alike by both, escapes decoded.
  for (const std::string& path : odd_paths) {
    SCOPED_TRACE(path);
    odd.tree.set_mtime(path, base, 223456789);
    both = decide_both(document, odd.options);
    ASSERT_TRUE(both.from_text.has_value());
    EXPECT_EQ(both.from_text->reason, "'" + path + "' changed");
    EXPECT_EQ(both.from_records.reason, both.from_text->reason);
    odd.tree.set_mtime(path, base, 123456789);
  }

  // A reference time, and a file older than the recorded time.
  both = decide_both(document, odd.options, static_cast<double>(base));
  ASSERT_TRUE(both.from_text.has_value());
  EXPECT_EQ(both.from_text->reason, "'top.sv' is newer than the reference time");
  EXPECT_EQ(both.from_records.reason, both.from_text->reason);
  odd.tree.set_mtime("a.vh", base, 123456000);
  both = decide_both(document, odd.options);
  ASSERT_TRUE(both.from_text.has_value());
  EXPECT_EQ(both.from_text->reason, "'a.vh' changed");
  EXPECT_EQ(both.from_records.reason, both.from_text->reason);
}

// Texts that the writer could have written, and texts it never writes: the first are decided
// alike; for the others the text's decision declines, and the records decide.
TEST(KeptRecordsTest, DeclinesEveryFormButTheWritersAndAgreesOnTheRest) {
  TempTree tree{{"top.sv", "", base}, {"a.vh", "", base}, {"b.vh", "", base}};
  FlowOptions options;
  options.roots = {"top.sv"};
  const std::string r =
      R"({"root_files": [{"name": "top.sv", "timestamp": 1.000000, "includes": []}], )";
  const std::string top = R"("top.sv": {"name": "top.sv", "timestamp": 1600000000.000000, )";
  const std::string a =
      R"("a.vh": {"name": "a.vh", "timestamp": 1600000000.000000, "includes": []})";
  struct Row {
    const char* name;
    std::string library_part;
    bool decided;
    bool up_to_date;
  };
  const Row rows[] = {
      {"complete", r + R"("file_info": {)" + top + R"("includes": ["a.vh", "a.vh"]}, )" + a + "}}",
       true, true},
      {"an include with no record",
       r + R"("file_info": {)" + top + R"("includes": ["a.vh", "gone.vh"]}, )" + a + "}}", true,
       false},
      {"a root with no record", r + R"("file_info": {)" + a + "}}", true, false},
      {"no roots", R"({"root_files": [], "file_info": {)" + a + "}}", true, false},
      // The last of two records under one path counts, as in the library's map.
      {"a path stored twice, the last unchanged",
       r + R"("file_info": {)" + top + R"("includes": ["a.vh"]}, )" +
           R"("a.vh": {"name": "a.vh", "timestamp": 5.000000, "includes": []}, )" + a + "}}",
       true, true},
      {"a path stored twice, the last changed",
       r + R"("file_info": {)" + top + R"("includes": ["a.vh"]}, )" + a +
           R"(, "a.vh": {"name": "a.vh", "timestamp": 5.000000, "includes": []}}})",
       true, false},
      {"a record named apart from its key",
       r + R"("file_info": {)" + top + R"("includes": ["b.vh"]}, )" +
           R"("b.vh": {"name": "a.vh", "timestamp": 1600000000.000000, "includes": []}}})",
       true, true},
      {"a time of 0",
       r + R"("file_info": {)" + top + R"("includes": ["a.vh"]}, )" +
           R"("a.vh": {"name": "a.vh", "timestamp": 0.000000, "includes": []}}})",
       true, false},
      {"blanks the writer does not write",
       std::string(
           R"({"root_files":[{"name": "top.sv", "timestamp": 1.000000, "includes": []}], )") +
           R"("file_info": {)" + top + R"("includes": []}})",
       false, true},
      {"members in another order",
       std::string(
           R"({"root_files": [{"name": "top.sv", "includes": [], "timestamp": 1.000000}], )") +
           R"("file_info": {)" + top + R"("includes": []}})",
       false, true},
      {"a time in another notation",
       r + R"("file_info": {"top.sv": {"name": "top.sv", "timestamp": 1.6e9, "includes": []}})",
       false, true},
      {"a time with other than six decimals",
       r + R"("file_info": {"top.sv": {"name": "top.sv", "timestamp": 1600000000.0, )" +
           R"("includes": []}}})",
       false, true},
      {"an escape the writer does not write",
       r + R"("file_info": {)" + top + R"("includes": ["\u0061.vh"]}, )" + a + "}}", false, true},
      {"a raw control byte", r + R"("file_info": {)" + top + "\"includes\": [\"a\x01\"]}}}", false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string document = with_state(row.library_part, options);
    const Decided both = decide_both(document, options);
    EXPECT_EQ(both.from_text.has_value(), row.decided);
    EXPECT_EQ(both.from_records.up_to_date, row.up_to_date) << both.from_records.reason;
    if (both.from_text) {
      EXPECT_EQ(both.from_text->up_to_date, both.from_records.up_to_date);
      EXPECT_EQ(both.from_text->reason, both.from_records.reason);
    }
  }
}

// document as a state without its walk list would have kept it, digest and all: decided from
// the records alone.
std::string without_walk(const std::string& document) {
  const std::size_t at = document.find(", \"walk\": ");
  if (at == std::string::npos) return document;
  const std::size_t digest = document.rfind(", \"digest\": \"");
  std::size_t end = document.find(", \"scans\": ", at);
  if (end == std::string::npos) end = digest;
  const std::string body =
      document.substr(0, at) + document.substr(end, digest - end) + ", \"digest\": \"";
  return body + hex_of(digest_of(body)) + "\"}}";
}

// The walk list kept in the state stands for the walk over the records: the same files in the
// same order, so the same first change, for every file changed in turn, with and without the
// records no root reaches, and nothing when the walk would meet a path without a record.
TEST(KeptRecordsTest, TheKeptWalkListAnswersAsTheWalkOverTheRecords) {
  OddTree odd;
  FileInfo& loose = odd.context.db.get_or_insert("loose.vh");
  loose.name = "loose.vh";
  loose.timestamp = OddTree::stamp;
  loose.includes = {"a.vh"};
  odd.tree.write("loose.vh", "");
  odd.tree.set_mtime("loose.vh", base, 123456789);
  const std::string library = odd.context.get_json();
  KeptRecords records;
  ASSERT_TRUE(records.read(std::string_view(library).substr(0, library.size() - 1)));

  std::vector<std::string> paths = odd.all();
  paths.emplace_back("loose.vh");
  for (const bool unreached : {false, true}) {
    SCOPED_TRACE(unreached ? "with the unreached records" : "from the roots");
    const std::string list = records.walk_list(unreached);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.find("loose.vh") != std::string::npos, unreached);
    KeptRecords reader;
    std::string why;
    const auto check = [&](std::optional<double> reference) {
      const std::string expected = records.first_changed_file(started_late, reference, unreached);
      ASSERT_TRUE(reader.first_changed_in_list(list, started_late, reference, why));
      EXPECT_EQ(why, expected);
    };
    check(std::nullopt);
    EXPECT_TRUE(why.empty()) << why;
    check(static_cast<double>(base));
    EXPECT_FALSE(why.empty());
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      odd.tree.set_mtime(path, base, 223456789);
      check(std::nullopt);
      EXPECT_EQ(why.empty(), path == "loose.vh" && !unreached) << why;
      odd.tree.set_mtime(path, base, 123456789);
    }
    // A list cut anywhere, or with a byte it never holds, is refused, never taken as whole.
    for (std::size_t cut = 0; cut < list.size(); ++cut) {
      EXPECT_FALSE(
          reader.first_changed_in_list(list.substr(0, cut), started_late, std::nullopt, why))
          << "cut at " << cut;
    }
    EXPECT_FALSE(reader.first_changed_in_list(list + " ", started_late, std::nullopt, why));
    std::string respaced = list;
    respaced.replace(respaced.find(", "), 2, ",");
    EXPECT_FALSE(reader.first_changed_in_list(respaced, started_late, std::nullopt, why));
  }

  // A path the walk meets without a record leaves no list: the records must name it.
  FileInfo& top = odd.context.db.file_info.at("top.sv");
  top.includes.emplace_back("unrecorded.vh");
  const std::string missing = odd.context.get_json();
  ASSERT_TRUE(records.read(std::string_view(missing).substr(0, missing.size() - 1)));
  EXPECT_EQ(records.walk_list(false), "");
  // Records taken from a database keep no time as text, and leave no list either.
  KeptRecords taken;
  taken.take(odd.context.db);
  EXPECT_EQ(taken.walk_list(false), "");
}

// The list's reader reads each time's digits as it checks them; every time the records can
// hold, in the writer's plain form or not, must still compare as the walk over the records
// compares it: plain times at the edges of that form, times beyond it, a sign, a zero, and a
// path whose escape decodes to a 0 byte, each against a file dated just at, below and above it.
TEST(KeptRecordsTest, TheKeptWalkListComparesEveryTimeAsTheRecords) {
  TempTree tree{{"top.sv", "", base}, {"a.vh", "", base}};
  const std::vector<std::string> times = {
      "1600000000.123457",    "1600000000.123456",  "1600000000.000000", "01600000000.123457",
      "0001600000000.123457", "16000000000.123457", "4294967295.999999", "4294967296.000000",
      "-1600000000.123457",   "0.000000",           "0.000001",          "1.000000"};
  const std::vector<timespec> mtimes = {
      {base, 123456789}, {base, 123457000}, {base, 0}, {4294967295, 999999000}, {1, 0}};
  for (const std::string& path : {std::string("a.vh"), std::string("a\\u0000.vh")}) {
    for (const std::string& time : times) {
      const std::string library =
          R"({"root_files": [{"name": "top.sv", "timestamp": 1600000000.000000, "includes": [")" +
          path + R"("]}], "file_info": {"top.sv": {"name": "top.sv", "timestamp": )" +
          R"(1600000000.000000, "includes": [")" + path + R"("]}, ")" + path + R"(": {"name": ")" +
          path + R"(", "timestamp": )" + time + R"(, "includes": []}})";
      KeptRecords records;
      ASSERT_TRUE(records.read(library)) << time;
      const std::string list = records.walk_list(false);
      ASSERT_NE(list.find(time), std::string::npos) << list;
      for (const timespec& mtime : mtimes) {
        SCOPED_TRACE(path + " recorded at " + time + ", dated " + std::to_string(mtime.tv_sec) +
                     "." + std::to_string(mtime.tv_nsec));
        tree.set_mtime("a.vh", mtime.tv_sec, mtime.tv_nsec);
        for (const std::optional<double> reference :
             {std::optional<double>(), std::optional<double>(4294967296.0)}) {
          const timespec late{4294967296 + 1000, 0};
          const std::string expected = records.first_changed_file(late, reference);
          KeptRecords reader;
          std::string why;
          ASSERT_TRUE(reader.first_changed_in_list(list, late, reference, why));
          EXPECT_EQ(why, expected);
        }
      }
    }
  }
}

// The same documents decided with the walk list the state keeps and without it, through the
// text and through the loaded records, give the same verdict for every change.
TEST(KeptRecordsTest, DocumentsDecideAlikeWithTheirWalkListAndWithout) {
  OddTree odd;
  const std::string library = odd.context.get_json();
  const std::string document = with_state(library, odd.options);
  ASSERT_NE(document.find(", \"walk\": "), std::string::npos);
  const std::string bare = without_walk(document);
  ASSERT_EQ(bare.find(", \"walk\": "), std::string::npos);
  const auto alike = [&](std::optional<double> reference) {
    const Decided with = decide_both(document, odd.options, reference);
    const Decided without = decide_both(bare, odd.options, reference);
    ASSERT_TRUE(with.from_text.has_value());
    ASSERT_TRUE(without.from_text.has_value());
    EXPECT_EQ(with.from_text->reason, without.from_text->reason);
    EXPECT_EQ(with.from_text->up_to_date, without.from_text->up_to_date);
    EXPECT_EQ(with.from_records.reason, without.from_records.reason);
    EXPECT_EQ(with.from_records.reason, with.from_text->reason);
  };
  alike(std::nullopt);
  alike(static_cast<double>(base));
  for (const std::string& path : odd.all()) {
    SCOPED_TRACE(path);
    odd.tree.set_mtime(path, base, 223456789);
    alike(std::nullopt);
    odd.tree.set_mtime(path, base, 123456000);
    alike(std::nullopt);
    odd.tree.set_mtime(path, base, 123456789);
  }
  // Another root order, which the state's options name, is decided before any file.
  FlowOptions other = odd.options;
  other.roots = {"a.vh"};
  const std::string reordered = with_state(library, other);
  EXPECT_EQ(reordered.find(", \"walk\": "), std::string::npos);
  const Decided mismatched = decide_both(reordered, other);
  EXPECT_EQ(mismatched.from_records.reason,
            "the document's roots are not those of its build state");
}

// What the library's check compares: both times through six decimals as doubles.
bool library_answer(const timespec& mtime, std::string_view text) {
  const double seconds =
      static_cast<double>(mtime.tv_sec) + static_cast<double>(mtime.tv_nsec) / 1e9;
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
  double now = 0.0;
  std::from_chars(buffer, written.ptr, now);
  double recorded = 0.0;
  if (std::from_chars(text.data(), text.data() + text.size(), recorded).ec != std::errc{}) {
    recorded = 0.0;
  }
  return recorded != 0.0 && now == recorded;
}

TEST(KeptRecordsTest, ComparesRecordedTimesAsTheLibraryDoes) {
  struct Row {
    timespec mtime;
    const char* text;
    bool same;
  };
  const Row rows[] = {
      {{1600000000, 123456789}, "1600000000.123457", true},
      {{1600000000, 123456789}, "1600000000.123456", false},
      {{1600000000, 123456499}, "1600000000.123456", true},
      // 1 ns past the middle of a microsecond, but the double of the time lies before it.
      {{1600000000, 123456501}, "1600000000.123457", false},
      {{1600000000, 999999600}, "1600000001.000000", true},
      // Exactly in the middle: to the even microsecond, 7812 and 23438.
      {{1600000000, 7812500}, "1600000000.007812", true},
      {{1600000000, 23437500}, "1600000000.023438", true},
      {{1600000000, 7812500}, "1600000000.007813", false},
      {{1600000000, 0}, "01600000000.000000", true},
      {{0, 0}, "0.000000", false},
      {{0, 400}, "0.000000", false},
      {{0, 600}, "0.000001", true},
      {{4000000000, 5000}, "4000000000.000005", true},
      {{1600000000, 5000}, "99999999999.000005", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(same_recorded_time(row.mtime, row.text), row.same);
    EXPECT_EQ(library_answer(row.mtime, row.text), row.same);
  }
  // Times all over the range, near and far from the middle of a microsecond, against their
  // own six decimals and those a microsecond either side.
  std::mt19937_64 random(14);
  for (int i = 0; i < 200000; ++i) {
    const auto sec = static_cast<time_t>(random() % (std::uint64_t{1} << (i % 2 ? 31 : 34)));
    long nsec = static_cast<long>(random() % 1000000000);
    if (i % 3 == 0) nsec = nsec / 1000 * 1000 + 500 + static_cast<long>(random() % 7) - 3;
    // Multiples of 2^-7 s: an odd one lies exactly in the middle of a microsecond.
    if (i % 5 == 0) nsec = static_cast<long>(random() % 128) * 7812500;
    const timespec mtime{sec, nsec};
    const double seconds = static_cast<double>(sec) + static_cast<double>(nsec) / 1e9;
    for (const double shift : {0.0, 1e-6, -1e-6}) {
      char buffer[64];
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds + shift,
                                         std::chars_format::fixed, 6);
      const std::string text(buffer, written.ptr);
      ASSERT_EQ(same_recorded_time(mtime, text), library_answer(mtime, text))
          << sec << " s " << nsec << " ns against " << text;
    }
  }
}

}  // namespace
}  // namespace hdlix::flow
