#include "build/resolved_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace hdlix {
namespace {

std::string path_for(int i) { return "inc" + std::to_string(i % 7) + "/h" + std::to_string(i); }

// Whatever the hash, only equal bytes make a hit: names that share one hash, or whose bytes
// begin with another name's, are told apart, across the growth of the table.
TEST(ResolvedNamesTest, FindsEachNameAddedAndNoOther) {
  for (const bool one_hash : {false, true}) {
    SCOPED_TRACE(one_hash ? "every name with the same hash" : "distinct hashes");
    ResolvedNames names;
    const auto hash_of = [&](int i) { return one_hash ? 42u : static_cast<std::uint64_t>(i); };
    for (int i = 0; i < 600; ++i) {
      ASSERT_EQ(names.find("h" + std::to_string(i) + ".vh", hash_of(i)).data(), nullptr);
      names.add("h" + std::to_string(i) + ".vh", hash_of(i), path_for(i));
    }
    for (int i = 0; i < 600; ++i) {
      EXPECT_EQ(names.find("h" + std::to_string(i) + ".vh", hash_of(i)), path_for(i)) << i;
    }
    EXPECT_EQ(names.find("h1.v", hash_of(1)).data(), nullptr);
    EXPECT_EQ(names.find("h1.vhx", hash_of(1)).data(), nullptr);
    EXPECT_EQ(names.find("h1.vh", 7u).data(), nullptr);
  }
}

TEST(ResolvedNamesTest, AnEmptyPathIsStillAHitAndClearForgetsEverything) {
  ResolvedNames names;
  names.add("a.vh", 1u, "");
  names.add("b.vh", 2u, "inc/b.vh");
  const std::string_view empty = names.find("a.vh", 1u);
  EXPECT_NE(empty.data(), nullptr);
  EXPECT_EQ(empty, "");
  names.clear();
  EXPECT_EQ(names.find("a.vh", 1u).data(), nullptr);
  EXPECT_EQ(names.find("b.vh", 2u).data(), nullptr);
  names.add("b.vh", 2u, "other/b.vh");
  EXPECT_EQ(names.find("b.vh", 2u), "other/b.vh");
}

}  // namespace
}  // namespace hdlix
