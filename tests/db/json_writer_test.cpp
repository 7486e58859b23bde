/*
 * Pins the exact text JsonWriter produces, from a whole document down to a single record or
 * string. Most tests build records with one small helper, hand them to the writer directly or
 * through a DependencyDatabase, and compare the result with a literal byte for byte. Timestamps
 * are also held against std::to_chars over many random values, and the closing test sends a
 * document through load_json. The tests share no data, but one of them changes the process locale
 * and has to put it back.
 */
#include "db/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "db/dependency_database.h"
#include "db/json_reader.h"

namespace hdlix {
namespace {

// Leaves the visited mark false, so a test that needs it set does so on the returned record.
FileInfo record(std::string name, double timestamp, std::vector<std::string> includes = {}) {
  return FileInfo{std::move(name), timestamp, false, std::move(includes)};
}

TEST(JsonWriterTest, EmptyDatabaseIsThirtyFiveBytes) {
  const std::string text = JsonWriter{}.write_document(DependencyDatabase{});
  EXPECT_EQ(text, R"({"root_files": [], "file_info": {}})");
  EXPECT_EQ(text.size(), 35u);
}

// The same record goes in as a root and under a key, and the text spells it out in full both times
// rather than referring from one place to the other.
TEST(JsonWriterTest, OneRootRecordDocumentByteForByte) {
  DependencyDatabase db;
  const FileInfo top = record("top.sv", 1700000000.5, {"a.svh", "b.svh"});
  db.add_root(top);
  db.get_or_insert("top.sv") = top;
  const std::string text = JsonWriter{}.write_document(db);
  EXPECT_EQ(text,
            R"({"root_files": [{"name": "top.sv", "timestamp": 1700000000.500000, "includes": )"
            R"(["a.svh", "b.svh"]}], "file_info": {"top.sv": {"name": "top.sv", "timestamp": )"
            R"(1700000000.500000, "includes": ["a.svh", "b.svh"]}}})");
  EXPECT_EQ(text.size(), 209u);
}

// The mark is set to true here, yet the expected text has no member for it. The repeated b.vh,
// placed out of alphabetical order, would expose a writer that sorted or merged includes.
TEST(JsonWriterTest, RecordsListIncludesInOrderWithRepeatsAndNeverTheVisitedMark) {
  std::string out;
  FileInfo info = record("x.sv", 0.0, {"b.vh", "a.vh", "b.vh"});
  info.visited = true;
  JsonWriter{}.write_file_info(out, info);
  EXPECT_EQ(out,
            R"({"name": "x.sv", "timestamp": 0.000000, "includes": ["b.vh", "a.vh", "b.vh"]})");

  // Emptied so that the second comparison sees the second record alone.
  out.clear();
  JsonWriter{}.write_file_info(out, record("y.sv", 1.0));
  EXPECT_EQ(out, R"({"name": "y.sv", "timestamp": 1.000000, "includes": []})");
}

// The roots go in with both names and times descending, so sorting by either would change the
// text.
TEST(JsonWriterTest, RootsKeepTheirOrderAndAreSeparatedByCommaSpace) {
  DependencyDatabase db;
  db.add_root(record("b.sv", 2.0));
  db.add_root(record("a.sv", 1.0));
  EXPECT_EQ(JsonWriter{}.write_document(db),
            R"({"root_files": [{"name": "b.sv", "timestamp": 2.000000, "includes": []}, )"
            R"({"name": "a.sv", "timestamp": 1.000000, "includes": []}], "file_info": {}})");
}

TEST(JsonWriterTest, TimestampsAreFixedPointWithSixDecimals) {
  struct Row {
    const char* name;
    double value;
    const char* expected;
  };
  // Doubles near 1.7e9 lie 2^-22 apart, about 0.24 microseconds, so the nanoseconds literal is
  // already exactly 1700000000.0 before the writer sees it. The small value sits just above half a
  // microsecond and therefore rounds up to 0.000001. JSON has no number for NaN or the infinities,
  // so these are written as 0.000000, which keeps the document parseable.
  const Row rows[] = {
      {.name = "half", .value = 1700000000.5, .expected = "1700000000.500000"},
      {.name = "rounds at the seventh decimal",
       .value = 1700000000.1234567,
       .expected = "1700000000.123457"},
      {.name = "zero", .value = 0.0, .expected = "0.000000"},
      {.name = "negative", .value = -2.5, .expected = "-2.500000"},
      {.name = "below one", .value = 0.25, .expected = "0.250000"},
      {.name = "nanoseconds", .value = 1700000000.000000001, .expected = "1700000000.000000"},
      {.name = "large values in full", .value = 1e20, .expected = "100000000000000000000.000000"},
      {.name = "small rounds up", .value = 0.0000005000001, .expected = "0.000001"},
      {.name = "not a number", .value = std::nan(""), .expected = "0.000000"},
      {.name = "infinity", .value = HUGE_VAL, .expected = "0.000000"},
      {.name = "negative infinity", .value = -HUGE_VAL, .expected = "0.000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out;
    JsonWriter{}.write_file_info(out, record("f", row.value));
    EXPECT_EQ(
        out, std::string(R"({"name": "f", "timestamp": )") + row.expected + R"(, "includes": []})");
  }
}

// Times of this era take a shorter road than the standard fixed formatting; both must give the
// same digits, ties rounding to even on the exact binary value, at every boundary of that road.
TEST(JsonWriterTest, TimestampsMatchTheStandardFixedFormatting) {
  // Hand-picked edges: negative zero, whose sign the standard formatting keeps, values on both
  // sides of half a microsecond, fractions that carry into the whole part, and neighbours of 1e13
  // and 2^44. 5e-7 has no exact double, so its result depends on the stored binary value and not
  // on the decimal literal.
  std::vector<double> values = {0.0,
                                -0.0,
                                5e-324,
                                1e-300,
                                4.999999e-7,
                                5e-7,
                                5.000001e-7,
                                0.0078125,
                                0.0234375,
                                1.0078125,
                                2.5,
                                999999.9999995,
                                9.9999995,
                                1700000000.0078125,
                                1700000000.0234375,
                                1700000000.9999995,
                                1e13,
                                std::nextafter(1e13, 0.0),
                                4503599627370495.5,
                                -1700000000.25,
                                1e20,
                                std::ldexp(1.0, 44),
                                std::nextafter(std::ldexp(1.0, 44), 0.0)};
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937_64 engine(7);
  for (int i = 0; i < 20000; ++i) {
    // Spread over every power of two up to 2^44, the bits of each mantissa all random.
    const double mantissa = 1.0 + static_cast<double>(engine() >> 12) * 0x1p-52;
    // The exponent runs from -45 to 44, which gives values from about 2.8e-14, printed as
    // 0.000000, to just under 2^45, on both sides of 2^44.
    values.push_back(std::ldexp(mantissa, static_cast<int>(engine() % 90) - 45));
    // Whole microseconds and exact ties between two of them.
    values.push_back(static_cast<double>(engine() % 4000000000000000ull) / 1e6);
    // One 128th is 7812.5 microseconds, so every odd numerator is an exact tie: 1/128 goes down to
    // 0.007812 and 3/128, at 23437.5, goes up to 0.023438. Numerators below 2^44 fit a double
    // exactly and dividing by a power of two loses nothing, so the ties stay exact.
    values.push_back(static_cast<double>(engine() % (1ull << 44)) / 128.0);
  }
  for (const double value : values) {
    char expected[400];
    // to_chars ignores the locale and writes no terminating NUL, so the expected text is built
    // from the range up to this end pointer.
    const auto end =
        std::to_chars(expected, expected + sizeof expected, value, std::chars_format::fixed, 6).ptr;
    std::string out;
    JsonWriter{}.write_file_info(out, record("f", value));
    // Stops at the first mismatch instead of reporting thousands, and prints the value in hexfloat
    // so that its exact bits can be recovered.
    ASSERT_EQ(
        out, R"({"name": "f", "timestamp": )" + std::string(expected, end) + R"(, "includes": []})")
        << "value " << std::hexfloat << value;
  }
}

TEST(JsonWriterTest, EscapesEveryByteAsItsTableSays) {
  struct Row {
    const char* name;
    // A std::string rather than a C string, because the nul row needs a length of one with a zero
    // byte inside.
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      {.name = "quote", .input = "\"", .expected = R"(\")"},
      {.name = "backslash", .input = "\\", .expected = R"(\\)"},
      {.name = "backspace", .input = "\b", .expected = R"(\b)"},
      {.name = "tab", .input = "\t", .expected = R"(\t)"},
      {.name = "line feed", .input = "\n", .expected = R"(\n)"},
      {.name = "form feed", .input = "\f", .expected = R"(\f)"},
      {.name = "carriage return", .input = "\r", .expected = R"(\r)"},
      {.name = "nul", .input = std::string(1, '\0'), .expected = R"(\u0000)"},
      {.name = "0x01", .input = "\x01", .expected = R"(\u0001)"},
      {.name = "vertical tab", .input = "\x0b", .expected = R"(\u000b)"},
      {.name = "0x1f", .input = "\x1f", .expected = R"(\u001f)"},
      {.name = "0x7f stays raw", .input = "\x7f", .expected = "\x7f"},
      {.name = "0xe9 stays raw", .input = "\xe9", .expected = "\xe9"},
      {.name = "utf-8 stays raw", .input = "caf\xc3\xa9", .expected = "caf\xc3\xa9"},
      {.name = "slash stays raw", .input = "a/b", .expected = "a/b"},
      {.name = "mixed", .input = "a\"b\\c\td\ne\rf", .expected = R"(a\"b\\c\td\ne\rf)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(JsonWriter{}.escape_string(row.input), row.expected);
  }
}

TEST(JsonWriterTest, EveryByteValueHasExactlyOneDocumentedForm) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string escaped = JsonWriter{}.escape_string(std::string(1, static_cast<char>(b)));
    if (b < 0x20 || b == '"' || b == '\\') {
      ASSERT_EQ(escaped.front(), '\\');
      EXPECT_TRUE(escaped.size() == 2 || escaped.size() == 6);
    } else {
      EXPECT_EQ(escaped, std::string(1, static_cast<char>(b)));
    }
  }
}

TEST(JsonWriterTest, KeysAreEscapedLikeNames) {
  DependencyDatabase db;
  // Key, name and include each hold a different special character, so a missing escape shows which
  // of the three places lost it.
  db.get_or_insert("a\"b") = record("a\tb", 0.0, {"c\\d"});
  EXPECT_EQ(JsonWriter{}.write_document(db),
            R"({"root_files": [], "file_info": {"a\"b": {"name": "a\tb", "timestamp": )"
            R"(0.000000, "includes": ["c\\d"]}}})");
}

TEST(JsonWriterTest, TwoWritesOfTheSameDatabaseAreEqual) {
  DependencyDatabase db;
  // All the names are the same but the keys differ, so entries coming out in another order would
  // change the text.
  for (int i = 0; i < 50; ++i) db.get_or_insert("f" + std::to_string(i)).name = "f";
  EXPECT_EQ(JsonWriter{}.write_document(db), JsonWriter{}.write_document(db));
}

TEST(JsonWriterTest, DecimalPointIgnoresTheProcessLocale) {
  const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  const char* chosen = nullptr;
  for (const char* name : candidates) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  std::string out;
  JsonWriter{}.write_file_info(out, record("f", 1.5));
  // Restored before the check, so the comma locale does not reach later tests even when the
  // comparison fails.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(out, R"({"name": "f", "timestamp": 1.500000, "includes": []})");
}

// No stat and no load yields a time that is not a number, but a record set by hand may hold
// one: the document must still read back whole, with 0 for that time.
TEST(JsonWriterTest, ATimeThatIsNotANumberReadsBackAsZeroAndStopsNothing) {
  DependencyDatabase db;
  db.add_root(record("top.sv", std::nan(""), {"a.vh"}));
  db.get_or_insert("top.sv") = record("top.sv", std::nan(""), {"a.vh"});
  // An ordinary record beside the NaN one, to show that its time and the entry count survive the
  // reading.
  db.get_or_insert("a.vh") = record("a.vh", 2.5);
  DependencyDatabase loaded;
  ASSERT_TRUE(load_json(loaded, JsonWriter{}.write_document(db)));
  ASSERT_EQ(loaded.root_files.size(), 1u);
  // Expects 0.0 because that is what was written; NaN compares unequal even to itself, so it could
  // not be matched here.
  EXPECT_EQ(loaded.root_files[0], record("top.sv", 0.0, {"a.vh"}));
  ASSERT_EQ(loaded.file_info.size(), 2u);
  EXPECT_EQ(loaded.file_info.at("top.sv"), record("top.sv", 0.0, {"a.vh"}));
  EXPECT_EQ(loaded.file_info.at("a.vh"), record("a.vh", 2.5));
}

}  // namespace
}  // namespace hdlix
