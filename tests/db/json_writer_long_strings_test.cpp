// Strings longer than eight bytes, which the writer skips a word at a time: every escaped byte
// must still be found in any position of the word, and no other byte may be mistaken for one.
#include <gtest/gtest.h>

#include <string>

#include "db/json_writer.h"

namespace hdlix {
namespace {

TEST(JsonWriterLongStringsTest, EscapedByteIsFoundAtEveryPositionOfALongPath) {
  struct Row {
    const char* name;
    char byte;
    const char* escape;
  };
  const Row rows[] = {
      {.name = "quote", .byte = '"', .escape = R"(\")"},
      {.name = "backslash", .byte = '\\', .escape = R"(\\)"},
      {.name = "nul", .byte = '\0', .escape = R"(\u0000)"},
      {.name = "0x01", .byte = '\x01', .escape = R"(\u0001)"},
      {.name = "line feed", .byte = '\n', .escape = R"(\n)"},
      {.name = "0x1f", .byte = '\x1f', .escape = R"(\u001f)"},
  };
  // Seventeen bytes: two whole words and a tail, so the byte lands in each lane of both words
  // and in the tail.
  constexpr std::size_t length = 17;
  for (const Row& row : rows) {
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(at));
      std::string input(length, 'a');
      input[at] = row.byte;
      const std::string expected =
          std::string(at, 'a') + row.escape + std::string(length - 1 - at, 'a');
      EXPECT_EQ(JsonWriter{}.escape_string(input), expected);
    }
  }
}

TEST(JsonWriterLongStringsTest, BytesNextToTheEscapedOnesPassUnchanged) {
  // Space and 0x7f border the control bytes; 0x21, 0x23, 0x5b and 0x5d border the quote and
  // the backslash; 0x80 up, among them 0x9f, 0xa2 and 0xdc, equal an escaped byte but for the
  // high bit.
  const std::string input =
      "  !!##[[]]\x7f\x7f\x80\x80\x9f\x9f\xa2\xa2\xdc\xdc\xff\xff inc/s1/hdr_000042.svh";
  EXPECT_EQ(JsonWriter{}.escape_string(input), input);
}

TEST(JsonWriterLongStringsTest, HighBytesAroundAnEscapedByteKeepTheirPlaces) {
  const std::string input = "\x80\x80\x80\x80\x80\x80\x80\x1f\xff\xff\xff\xff\xff\xff\"\xff\x80";
  const std::string expected =
      "\x80\x80\x80\x80\x80\x80\x80"
      R"(\u001f)"
      "\xff\xff\xff\xff\xff\xff"
      R"(\")"
      "\xff\x80";
  EXPECT_EQ(JsonWriter{}.escape_string(input), expected);
}

TEST(JsonWriterLongStringsTest, SeveralEscapedBytesInOneWordAreAllEscaped) {
  EXPECT_EQ(JsonWriter{}.escape_string("ab\"c\\d\te\nfghij"), R"(ab\"c\\d\te\nfghij)");
}

}  // namespace
}  // namespace hdlix
