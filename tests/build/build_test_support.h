#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/dependency_database.h"
#include "db/file_info.h"
#include "db/json_reader.h"
#include "hdlix.h"

namespace hdlix {

// Readable failure output for the records that tests compare whole.
inline void PrintTo(const FileInfo& info, std::ostream* os) {
  *os << "{name " << ::testing::PrintToString(info.name) << ", timestamp ";
  char digits[32];
  *os << std::string_view(
             digits, std::to_chars(digits, digits + sizeof digits, info.timestamp).ptr - digits)
      << ", visited " << info.visited << ", includes " << ::testing::PrintToString(info.includes)
      << "}";
}

}  // namespace hdlix

namespace hdlix::testing {

struct ContextDeleter {
  void operator()(hdlix_context* ctx) const { hdlix_destroy(ctx); }
};
using ContextPtr = std::unique_ptr<hdlix_context, ContextDeleter>;

// A context with these include directories and root files, added in order.
inline ContextPtr make_context(const std::vector<std::string>& incdirs,
                               const std::vector<std::string>& roots) {
  ContextPtr ctx(hdlix_create());
  for (const auto& dir : incdirs) EXPECT_EQ(hdlix_add_incdir(ctx.get(), dir.c_str()), 0);
  for (const auto& root : roots) EXPECT_EQ(hdlix_add_root_file(ctx.get(), root.c_str()), 0);
  return ctx;
}

inline std::string error_of(hdlix_context* ctx) {
  const char* error = hdlix_get_error(ctx);
  return error == nullptr ? "(no message)" : error;
}

// A time as it reads back from a document, which keeps six decimals.
inline double as_written(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return std::strtod(text, nullptr);
}

inline FileInfo record(std::string name, double timestamp, std::vector<std::string> includes) {
  return FileInfo{std::move(name), timestamp, false, std::move(includes)};
}

// Compares a document from hdlix_get_json with the expected root records and file_info
// records (keyed by their names). The order of file_info in the text follows the hash map,
// so the records are compared rather than the text.
inline void expect_document(const char* json, const std::vector<FileInfo>& roots,
                            const std::vector<FileInfo>& files) {
  ASSERT_NE(json, nullptr);
  DependencyDatabase db;
  ASSERT_TRUE(load_json(db, json)) << json;
  EXPECT_EQ(db.root_files, roots) << json;
  std::unordered_map<std::string, FileInfo> expected;
  for (const auto& file : files) expected.emplace(file.name, file);
  EXPECT_EQ(db.file_info, expected) << json;
}

}  // namespace hdlix::testing
