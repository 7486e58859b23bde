// The sound decision taken from a document's text alone must be the one taken from the
// records the library's reader loads from the same text, or decline to decide.
#include "flow/kept_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/context.h"
#include "build/search_watch.h"
#include "db/json_writer.h"
#include "flow/build_state.h"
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
  both.from_text = decide_up_to_date(document, options, reference);
  Context loaded;
  EXPECT_EQ(loaded.load_json(document), 0);
  both.from_records = decide_up_to_date(document, loaded.db, options, reference);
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
    top.includes.push_back("a.vh");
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
    paths.push_back("top.sv");
    paths.push_back("a.vh");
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
       std::string(R"({"root_files":[{"name": "top.sv", "timestamp": 1.000000, "includes": []}], )") +
           R"("file_info": {)" + top + R"("includes": []}})",
       false, true},
      {"members in another order",
       std::string(R"({"root_files": [{"name": "top.sv", "includes": [], "timestamp": 1.000000}], )") +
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

}  // namespace
}  // namespace hdlix::flow
