#include "db/json_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "db/dependency_database.h"
#include "db/json_writer.h"

namespace hdlix {
namespace {

std::string fixed6(double value) {
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

std::string micros_text(std::uint64_t micros) {
  std::string fraction = std::to_string(micros % 1000000);
  return std::to_string(micros / 1000000) + "." + std::string(6 - fraction.size(), '0') + fraction;
}

// The microseconds a time compares as are those the standard fixed formatting writes, ties
// to even included, over the range they are given for; outside it there are none.
TEST(JsonFormatTest, RoundedMicrosAreTheStandardFixedFormsDigits) {
  std::vector<double> values = {0.0,
                                1e-7,
                                4.999999e-7,
                                5e-7,
                                1.5e-6,
                                2.5e-6,
                                0.1234565,
                                1700000000.5,
                                1700000000.1234567,
                                4294967295.9999995,
                                9999999999999.99,
                                std::nextafter(1e13, 0.0)};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> times(0.0, 4.2e9);
  for (int i = 0; i < 20000; ++i) values.push_back(times(random));
  // Odd multiples of 2^-7 lie exactly halfway between two microseconds, where the rounding
  // direction matters: 0.0078125 is 7812.5 microseconds.
  for (int i = 0; i < 2000; ++i) {
    values.push_back(static_cast<double>(2 * (random() % 1000000000) + 1) / 128.0);
  }
  for (const double value : values) {
    const std::optional<std::uint64_t> micros = json::rounded_micros(value);
    ASSERT_TRUE(micros.has_value()) << fixed6(value);
    EXPECT_EQ(micros_text(*micros), fixed6(value)) << value;
  }
  for (const double outside : {-0.0, -1e-9, -1.0, 1e13, 1e20, std::nan(""), HUGE_VAL}) {
    EXPECT_FALSE(json::rounded_micros(outside).has_value()) << outside;
  }
}

TEST(JsonFormatTest, TimestampTextIsTheFixedFormEverywhere) {
  for (const double value : {0.0, -0.0, 1700000000.1234567, -2.5, 1e13, 1e20, 123.0000005}) {
    std::string out = "x";
    json::append_timestamp(out, value);
    EXPECT_EQ(out, "x" + fixed6(value)) << value;
  }
  for (const double not_finite : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    std::string out;
    json::append_timestamp(out, not_finite);
    EXPECT_EQ(out, "0.000000");
  }
}

// The escape scan finds the first byte below 0x20, quote or backslash at or after from, in
// every length around the sixteen- and eight-byte steps and from every start.
TEST(JsonFormatTest, FindEscapedFindsTheFirstEscapedByteFromAnyStart) {
  std::mt19937 random(5);
  const std::string alphabet = std::string("ab/\"\\\x1f\x20\x7f\x80\xff", 10) + '\0';
  for (std::size_t length = 0; length < 70; ++length) {
    for (int trial = 0; trial < 20; ++trial) {
      std::string bytes(length, 'a');
      // Mostly plain bytes, so that runs without an escaped byte are long.
      for (char& b : bytes) {
        if (random() % 8 == 0) b = alphabet[random() % alphabet.size()];
      }
      for (std::size_t from = 0; from <= length; ++from) {
        std::size_t expected = from;
        while (expected < length) {
          const auto b = static_cast<unsigned char>(bytes[expected]);
          if (b < 0x20 || b == '"' || b == '\\') break;
          ++expected;
        }
        ASSERT_EQ(json::find_escaped(bytes, from), expected)
            << "length " << length << " from " << from;
      }
    }
  }
}

// The openings are the writer's own bytes: a document of one root record spelled out of the
// constants is what the writer writes.
TEST(JsonFormatTest, TheOpeningsSpellTheWritersDocument) {
  DependencyDatabase db;
  const FileInfo top{"top.sv", 1.5, false, {"a.vh", "b\"vh"}};
  db.add_root(top);
  db.get_or_insert("top.sv") = top;
  std::string record = std::string(json::name_opening) + "\"top.sv\"";
  record += json::timestamp_opening;
  record += "1.500000";
  record += json::includes_opening;
  record += "\"a.vh\"";
  record += json::separator;
  record += "\"b\\\"vh\"";
  record += json::record_closing;
  const std::string expected = std::string(json::document_opening) + record +
                               std::string(json::file_info_opening) + "\"top.sv\"" +
                               std::string(json::key_separator) + record +
                               std::string(json::document_closing);
  EXPECT_EQ(JsonWriter{}.write_document(db), expected);
}

TEST(JsonFormatTest, StringListsAreQuotedEscapedAndSeparated) {
  struct Case {
    std::vector<std::string> items;
    const char* text;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{""}, R"([""])"},
      {{"a", "b\\c", "d\ne"}, R"(["a", "b\\c", "d\ne"])"},
  };
  for (const Case& c : cases) {
    std::string out = "<";
    json::append_string_list(out, c.items);
    EXPECT_EQ(out, std::string("<") + c.text);
  }
}

}  // namespace
}  // namespace hdlix
