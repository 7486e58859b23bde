/*
 * Runs directory_of over a table of paths, checking that it returns the text before the last slash
 * or backslash, or "." when there is neither.
 */
#include "build/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace hdlix {
namespace {

struct DirectoryCase {
  const char* name;
  // A std::string, as a plain C string would end at the zero byte that one row holds.
  std::string path;
  std::string expected;
};

TEST(DirectoryOfTest, TakesEverythingBeforeTheLastSeparator) {
  // The result is cut, not normalized: "inc//x.vh" loses only its last slash and gives "inc/". A
  // leading separator gives "", which differs from the "." for a path without one.
  const DirectoryCase cases[] = {
      {.name = "nested", .path = "a/b/c.vh", .expected = "a/b"},
      {.name = "no separator", .path = "c.vh", .expected = "."},
      {.name = "empty path", .path = "", .expected = "."},
      {.name = "separator first", .path = "/c.vh", .expected = ""},
      {.name = "backslash", .path = "a\\c.vh", .expected = "a"},
      {.name = "backslash after slash", .path = "a/b\\c.vh", .expected = "a/b"},
      {.name = "slash after backslash", .path = "a\\b/c.vh", .expected = "a\\b"},
      {.name = "doubled slash kept", .path = "inc//x.vh", .expected = "inc/"},
      {.name = "dot prefix", .path = "./b.sv", .expected = "."},
      {.name = "trailing slash", .path = "inc/", .expected = "inc"},
      {.name = "zero byte is no separator",
       .path = std::string("a\0b/c", 5),
       .expected = std::string("a\0b", 3)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(directory_of(row.path), row.expected);
  }
}

}  // namespace
}  // namespace hdlix
