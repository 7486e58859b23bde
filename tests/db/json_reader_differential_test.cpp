// The reader against a plain one (tests/support/plain_json_reader.h) that is written from the
// reading rules alone and keeps a string for every member name: whatever the text, both leave
// the same records in the same map order, and their cursors stop on the same byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/dependency_database.h"
#include "db/file_info.h"
#include "db/json_reader.h"
#include "db/json_writer.h"
#include "support/plain_json_reader.h"
#include "synthetic_database.h"

namespace hdlix {
namespace {

using testing::plain_load_json;
using PlainReader = testing::PlainJsonReader;

// Both readers load text into databases in the same state: fresh, or holding records in a map
// grown past its first bucket, as a context's is when it loads again. The map's order depends
// on that state and on the order of insertion, so the written text compares the order too.
::testing::AssertionResult same_load(std::string_view text, bool grown) {
  DependencyDatabase plain;
  DependencyDatabase fast;
  if (grown) {
    for (DependencyDatabase* db : {&plain, &fast}) {
      for (int i = 0; i < 40; ++i) db->get_or_insert("old" + std::to_string(i)).timestamp = 1.0;
      FileInfo old;
      old.name = "old0";
      old.visited = true;
      db->add_root(old);
    }
  }
  const bool plain_result = plain_load_json(plain, text);
  const bool fast_result = load_json(fast, text);
  const JsonWriter writer;
  if (plain_result != fast_result || !(plain.root_files == fast.root_files) ||
      !(plain.file_info == fast.file_info) ||
      writer.write_document(plain) != writer.write_document(fast)) {
    return ::testing::AssertionFailure()
           << "loads differ on the text " << ::testing::PrintToString(std::string(text))
           << "\nplain: " << plain_result << " " << writer.write_document(plain)
           << "\nfast:  " << fast_result << " " << writer.write_document(fast);
  }
  return ::testing::AssertionSuccess();
}

// The reader's own steps from a given byte: each gives the same value and stops on the same
// byte as the plain one.
::testing::AssertionResult same_steps(std::string_view text, std::size_t start) {
  PlainReader plain{text, start};
  JsonReader fast{text, start};
  const FileInfo plain_record = plain.read_file_info();
  const FileInfo fast_record = fast.read_file_info();
  if (!(plain_record == fast_record) || plain.pos != fast.pos) {
    return ::testing::AssertionFailure() << "read_file_info differs at " << start << " of "
                                         << ::testing::PrintToString(std::string(text));
  }
  plain.pos = fast.pos = start;
  if (plain.read_string() != fast.read_string() || plain.pos != fast.pos) {
    return ::testing::AssertionFailure() << "read_string differs at " << start << " of "
                                         << ::testing::PrintToString(std::string(text));
  }
  plain.pos = fast.pos = start;
  if (plain.read_number() != fast.read_number() || plain.pos != fast.pos) {
    return ::testing::AssertionFailure() << "read_number differs at " << start << " of "
                                         << ::testing::PrintToString(std::string(text));
  }
  return ::testing::AssertionSuccess();
}

// Pieces that the reading rules treat differently: the document's punctuation and member
// names, an escaped member name, every kind of escape and its broken forms, numbers that
// convert in part or not at all, and bytes that are no blank.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = {
      "{",
      "{",
      "}",
      "[",
      "]",
      ",",
      ",",
      ":",
      ":",
      " ",
      "\n\t",
      "\r",
      "\"root_files\"",
      "\"file_info\"",
      "\"name\"",
      "\"timestamp\"",
      "\"includes\"",
      "\"na\\u006de\"",
      "\"a.v\"",
      "\"inc/b.vh\"",
      "\"x\\\"y\"",
      "\"\\u0041\\u00e9\\u001f\"",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"\\udc00x\"",
      "\"\\u12\"",
      "\"\\/\\b\\q\"",
      "\"",
      "\\",
      "u00",
      "1700000000.500000",
      "12abc",
      "1.2.3",
      "-",
      "+1e5",
      "+-1",
      "1e999",
      "null",
      std::string("\0", 1),
      "\x01",
      "\xEF\xBB\xBF",
      "\"\xC3\xA9\"",
      "\"a long path/through/several/directories/of/the/tree.svh\""};
  return all;
}

std::string random_text(std::mt19937& engine) {
  const auto& all = pieces();
  std::string text = engine() % 10 != 0 ? "{" : "";
  const std::size_t count = engine() % 60;
  for (std::size_t i = 0; i < count; ++i) text += all[engine() % all.size()];
  return text;
}

TEST(JsonReaderDifferentialTest, RandomPiecesLoadAsThePlainReaderLoadsThem) {
  std::mt19937 engine(20261216);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = random_text(engine);
    ASSERT_TRUE(same_load(text, i % 2 == 1));
    ASSERT_TRUE(same_steps(text, engine() % (text.size() + 1)));
  }
}

// A small document of the writer's with escapes in its paths: every prefix of it, and every
// one of its bytes replaced by each byte that matters to the rules.
TEST(JsonReaderDifferentialTest, EveryCutAndEveryEditedByteOfADocument) {
  DependencyDatabase db = bench::synthetic_database(3);
  FileInfo& odd = db.get_or_insert("in\"c/\\a\tb\x01.vh");
  odd.name = "in\"c/\\a\tb\x01.vh";
  odd.timestamp = -2.5;
  odd.includes = {"", "\xC3\xA9.svh"};
  const std::string text = JsonWriter().write_document(db);
  for (std::size_t length = 0; length <= text.size(); ++length) {
    ASSERT_TRUE(same_load(text.substr(0, length), length % 2 == 0));
  }
  const std::string edits = std::string("{}[],:\" \\u0xe.+-") + '\0';
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const char edit : edits) {
      std::string edited = text;
      edited[at] = edit;
      ASSERT_TRUE(same_load(edited, at % 2 == 0));
      std::string removed = text;
      removed.erase(at, 1);
      ASSERT_TRUE(same_steps(removed, at));
    }
  }
}

// The shapes of a large build, where arrays and the map grow many times over.
TEST(JsonReaderDifferentialTest, ABuildOfTwoThousandFilesLoadsAsThePlainReaderLoadsIt) {
  const std::string text = JsonWriter().write_document(bench::synthetic_database(2000));
  ASSERT_TRUE(same_load(text, false));
  ASSERT_TRUE(same_load(text, true));
}
}  // namespace
}  // namespace hdlix
