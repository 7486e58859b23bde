// The records' map must list its records exactly as std::unordered_map<std::string, FileInfo>
// would after the same history: documents written before it came are kept byte for byte.
#include "db/record_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/context.h"
#include "corpus_generator.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using Reference = std::unordered_map<std::string, FileInfo>;

// The keys in iteration order, each with its record's time.
template <class Map>
std::vector<std::pair<std::string, double>> listed(const Map& map) {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(map.size());
  for (const auto& [key, record] : map) out.emplace_back(key, record.timestamp);
  return out;
}

// Paths that share prefixes and suffixes, as a tree's do, with a few odd ones.
std::string random_key(std::mt19937_64& random) {
  static const char* const parts[] = {"rtl/", "inc/", "./", "a", "hdr_0000", "s1/", "..//", ".svh"};
  std::string key;
  const std::size_t length = random() % 6;
  for (std::size_t i = 0; i < length; ++i) key += parts[random() % std::size(parts)];
  if (random() % 50 == 0) key.push_back('\0');
  key += std::to_string(random() % 3000);
  return key;
}

enum class Step { Insert, InsertMoved, Lookup, Clear, Copy, CopyAssign, Move, MoveAssign };

// One random history, replayed on both maps: inserting (many, through several growths),
// changing records, clearing at any size, copying and moving into fresh and used maps.
void replay(std::uint64_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  RecordMap map;
  Reference reference;
  for (int round = 0; round < 60; ++round) {
    Step step = Step::Insert;
    const auto pick = random() % 100;
    if (pick >= 97)
      step = Step::Clear;
    else if (pick == 96)
      step = Step::Copy;
    else if (pick == 95)
      step = Step::CopyAssign;
    else if (pick == 94)
      step = Step::Move;
    else if (pick == 93)
      step = Step::MoveAssign;
    else if (pick >= 80)
      step = Step::Lookup;
    else if (pick >= 40)
      step = Step::InsertMoved;
    const std::size_t times = random() % 300;
    switch (step) {
      case Step::Insert:
      case Step::InsertMoved:
        for (std::size_t i = 0; i < times; ++i) {
          std::string key = random_key(random);
          const double time = static_cast<double>(random() % 1000);
          auto [at, fresh] =
              step == Step::Insert ? map.try_emplace(key) : map.try_emplace(std::string(key));
          auto [expected, expected_fresh] = reference.try_emplace(key);
          ASSERT_EQ(fresh, expected_fresh) << key;
          ASSERT_EQ(at->first, key);
          at->second.timestamp = time;
          expected->second.timestamp = time;
          if (fresh) {
            at->second.includes.push_back(key + ".inc");
            expected->second.includes.push_back(key + ".inc");
          }
        }
        break;
      case Step::Lookup:
        for (std::size_t i = 0; i < times; ++i) {
          const std::string key = random_key(random);
          ASSERT_EQ(map.contains(key), reference.contains(key)) << key;
          if (reference.contains(key)) {
            ASSERT_EQ(map.at(key), reference.at(key));
            const RecordMap::Number number = map.number_of(key);
            ASSERT_NE(number, RecordMap::none);
            ASSERT_EQ(map.at_number(number).first, key);
          }
        }
        break;
      case Step::Clear:
        map.clear();
        reference.clear();
        break;
      case Step::Copy: {
        RecordMap map_copy(map);
        Reference reference_copy(reference);
        ASSERT_EQ(listed(map_copy), listed(reference_copy));
        ASSERT_TRUE(map_copy == map);
        map = std::move(map_copy);
        reference = std::move(reference_copy);
        break;
      }
      case Step::CopyAssign: {
        RecordMap target;
        Reference reference_target;
        target.try_emplace("stale");
        reference_target.try_emplace("stale");
        target = map;
        reference_target = reference;
        ASSERT_EQ(listed(target), listed(reference_target));
        map = target;
        reference = reference_target;
        break;
      }
      case Step::Move: {
        RecordMap taken(std::move(map));
        Reference reference_taken(std::move(reference));
        // A moved-from map starts over as a fresh one does: using it is the point here.
        map.try_emplace("after move");        // NOLINT(bugprone-use-after-move)
        reference.try_emplace("after move");  // NOLINT(bugprone-use-after-move)
        ASSERT_EQ(listed(map), listed(reference));
        map = std::move(taken);
        reference = std::move(reference_taken);
        break;
      }
      case Step::MoveAssign: {
        RecordMap target;
        Reference reference_target;
        target = std::move(map);
        reference_target = std::move(reference);
        map.clear();        // NOLINT(bugprone-use-after-move): a moved-from map is cleared
        reference.clear();  // NOLINT(bugprone-use-after-move)
        map = std::move(target);
        reference = std::move(reference_target);
        break;
      }
    }
    ASSERT_EQ(map.size(), reference.size());
    ASSERT_EQ(listed(map), listed(reference)) << "after round " << round;
  }
}

TEST(RecordMapTest, ListsItsRecordsAsTheStandardMapAfterAnyHistory) {
  for (std::uint64_t seed = 1; seed <= 16; ++seed) replay(seed);
}

TEST(RecordMapTest, RecordsStayPutAndKeepDenseNumbersWhileOthersAreInserted) {
  RecordMap map;
  std::vector<std::pair<const std::string*, FileInfo*>> held;
  for (int i = 0; i < 5000; ++i) {
    const std::string key = "inc/h" + std::to_string(i) + ".svh";
    auto [at, fresh] = map.try_emplace(key);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(at.number(), static_cast<RecordMap::Number>(i));
    at->second.name = key;
    held.emplace_back(&at->first, &at->second);
  }
  map.reserve_records(20000);
  for (int i = 0; i < 5000; ++i) map.try_emplace("more/" + std::to_string(i));
  for (int i = 0; i < 5000; ++i) {
    const std::string key = "inc/h" + std::to_string(i) + ".svh";
    ASSERT_EQ(*held[i].first, key);
    ASSERT_EQ(held[i].second->name, key);
    ASSERT_EQ(&map.at(key), held[i].second);
    ASSERT_EQ(&map.at_number(static_cast<RecordMap::Number>(i)).second, held[i].second);
  }
  EXPECT_EQ(map.number_of("inc/h5000.svh"), RecordMap::none);
  EXPECT_EQ(map.find("absent"), map.end());
}

// The same keys in another order, or another record under one key, make another map.
TEST(RecordMapTest, EqualityIsBySameKeysAndRecords) {
  RecordMap a;
  RecordMap b;
  a.try_emplace("x");
  a.try_emplace("y");
  b.try_emplace("y");
  b.try_emplace("x");
  EXPECT_TRUE(a == b);
  b.at("x").timestamp = 1.0;
  EXPECT_FALSE(a == b);
  b.at("x").timestamp = 0.0;
  b.try_emplace("z");
  EXPECT_FALSE(a == b);
}

// A context's builds and loads, one after another, list the records as a standard map fed the
// same keys in the order each build or load first met them (the records' numbers), cleared
// between them as the database is.
TEST(RecordMapTest, BuildsAndLoadsInOneContextListAsTheStandardMap) {
  testing::TempTree tree;
  bench::CorpusOptions options;
  options.files = 300;
  options.average_size = 300;
  options.incdirs = 5;
  options.source_dirs = 3;
  bench::Corpus corpus;
  std::string error;
  ASSERT_TRUE(bench::write_corpus("c", options, corpus, error)) << error;

  Context ctx;
  for (const auto& dir : corpus.incdirs) ctx.add_incdir("c/" + dir);
  Reference reference;
  const auto mirror = [&] {
    reference.clear();
    for (RecordMap::Number n = 0; n < ctx.db.file_info.size(); ++n) {
      const auto& [key, record] = ctx.db.file_info.at_number(n);
      reference.try_emplace(key, record);
    }
    ASSERT_EQ(listed(ctx.db.file_info), listed(reference));
  };
  // Few roots first, then all of them, then a load of a small document, then all again.
  for (std::size_t i = 0; i < 3; ++i) ctx.add_root_file("c/" + corpus.roots[i]);
  ASSERT_EQ(ctx.build(), 0) << ctx.error;
  mirror();
  const std::string small_document = ctx.get_json();
  for (std::size_t i = 3; i < corpus.roots.size(); ++i) ctx.add_root_file("c/" + corpus.roots[i]);
  ASSERT_EQ(ctx.build(), 0) << ctx.error;
  mirror();
  ASSERT_EQ(ctx.load_json(small_document), 0) << ctx.error;
  mirror();
  ASSERT_EQ(ctx.build(), 0) << ctx.error;
  mirror();
}

}  // namespace
}  // namespace hdlix
