// The benchmark trees' generator: the knobs that give a tree the shape of a large real design
// must do what the figures built on them claim.
#include "corpus_generator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "api/context.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bench::Corpus generated(const std::string& dir, const bench::CorpusOptions& options) {
  bench::Corpus corpus;
  std::string error;
  EXPECT_TRUE(bench::write_corpus(dir, options, corpus, error)) << error;
  return corpus;
}

bench::CorpusOptions small_options() {
  bench::CorpusOptions options;
  options.files = 240;
  options.average_size = 500;
  options.incdirs = 20;
  options.source_dirs = 9;
  options.root_share = 0.5;
  return options;
}

// Every root includes the common headers first, in order, and finds them only in the last
// include directory; header names with folders spread over as many folders as asked for.
TEST(CorpusGeneratorTest, CommonHeadersAndFoldersGiveTheShapeAsked) {
  TempTree tree;
  bench::CorpusOptions options = small_options();
  ASSERT_TRUE(bench::set_corpus_option(options, "common-headers", "3"));
  ASSERT_TRUE(bench::set_corpus_option(options, "subdir-names", "12"));
  ASSERT_TRUE(bench::set_corpus_option(options, "subdir-share", "0.6"));
  const bench::Corpus corpus = generated("c", options);
  EXPECT_EQ(corpus.files, 243u);

  Context ctx;
  for (const auto& dir : corpus.incdirs) ctx.add_incdir("c/" + dir);
  for (const auto& root : corpus.roots) ctx.add_root_file("c/" + root);
  ASSERT_EQ(ctx.build(), 0) << ctx.error;
  const std::vector<std::string> common = {"c/inc19/common/cmn_000000.svh",
                                           "c/inc19/common/cmn_000001.svh",
                                           "c/inc19/common/cmn_000002.svh"};
  ASSERT_FALSE(corpus.roots.empty());
  for (const auto& root : corpus.roots) {
    SCOPED_TRACE(root);
    const auto& includes = ctx.db.file_info.at("c/" + root).includes;
    ASSERT_GT(includes.size(), common.size());
    EXPECT_EQ(std::vector<std::string>(includes.begin(), includes.begin() + 3), common);
  }
  EXPECT_EQ(ctx.db.file_info.size(), 243u);

  std::set<std::string> folders;
  for (const auto& [path, record] : ctx.db.file_info) {
    const fs::path p(path);
    const std::string parent = p.parent_path().filename().string();
    if (parent.size() > 1 && parent[0] == 's') folders.insert(parent);
  }
  EXPECT_GT(folders.size(), 4u);
  EXPECT_LE(folders.size(), 12u);
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    const int number = std::stoi(folder.substr(1));
    EXPECT_GE(number, 0);
    EXPECT_LT(number, 12);
  }
}

// The common headers come behind every other file: a tree with them holds every header of
// the same tree without them byte for byte (only the roots, which include them, differ).
TEST(CorpusGeneratorTest, CommonHeadersLeaveTheOtherHeadersBytesAlone) {
  TempTree tree;
  const bench::CorpusOptions plain = small_options();
  bench::CorpusOptions with_common = plain;
  with_common.common_headers = 2;
  const bench::Corpus a = generated("plain", plain);
  const bench::Corpus b = generated("common", with_common);
  EXPECT_EQ(b.files, a.files + 2);
  EXPECT_EQ(a.roots, b.roots);
  std::size_t headers = 0;
  for (const auto& entry : fs::recursive_directory_iterator("plain")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".svh") continue;
    const fs::path relative = fs::relative(entry.path(), "plain");
    SCOPED_TRACE(relative.string());
    EXPECT_EQ(contents(entry.path()), contents(fs::path("common") / relative));
    ++headers;
  }
  EXPECT_GT(headers, 100u);
  for (const auto& root : a.roots) {
    EXPECT_NE(contents(fs::path("plain") / root), contents(fs::path("common") / root)) << root;
  }
}

}  // namespace
}  // namespace hdlix
