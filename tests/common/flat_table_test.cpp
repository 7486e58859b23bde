#include "common/flat_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace hdlix {
namespace {

// A key with a chosen hash, so that tests can force collisions, runs that wrap around the end
// of the array, and homes inside a run.
struct Slot {
  bool free() const { return key.empty(); }
  std::uint64_t hash = 0;
  std::string key;
  int value = 0;
};

void vacate(Slot& slot) {
  slot.key.clear();
  slot.hash = 0;
  slot.value = 0;
}

struct Table {
  FlatTable<Slot> table;

  const Slot* find(const std::string& key, std::uint64_t hash) const {
    return table.find(hash, [&](const Slot& slot) { return slot.key == key; });
  }
  void put(const std::string& key, std::uint64_t hash, int value) {
    table.make_room();
    const std::size_t at = table.probe(hash, [&](const Slot& slot) { return slot.key == key; });
    if (table[at].free()) table.occupy(at) = Slot{hash, key, value};
    table[at].value = value;
  }
  void erase(const std::string& key, std::uint64_t hash) {
    if (table.empty()) return;
    const std::size_t at = table.probe(hash, [&](const Slot& slot) { return slot.key == key; });
    if (!table[at].free()) table.erase(at, vacate);
  }
};

// The table against std::map under random inserts, overwrites and erases, with hashes drawn
// from so few values (and with the high bits set, so that the home is the low bits only) that
// nearly every key collides, runs wrap past the last slot, and backward shifts cross the end.
TEST(FlatTableTest, AgreesWithAMapUnderCollidingInsertsAndErases) {
  struct Case {
    const char* name;
    std::uint64_t hash_values;
  };
  const Case cases[] = {
      {"every key one hash", 1},
      {"four hashes", 4},
      {"hashes near the end of the array", 3},
      {"spread hashes", 1u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(7);
    Table table;
    std::map<std::string, std::pair<std::uint64_t, int>> model;
    const auto hash_of = [&](int key) {
      const std::uint64_t low = static_cast<std::uint64_t>(key) % c.hash_values;
      // With three values, the homes are the last three slots of any array.
      if (c.hash_values == 3) return ~std::uint64_t{0} - low;
      return (std::uint64_t{0xABCD} << 40) | low;
    };
    for (int step = 0; step < 4000; ++step) {
      const int key = static_cast<int>(random() % 40);
      const std::string name = "k" + std::to_string(key);
      const std::uint64_t hash = hash_of(key);
      if (random() % 3 == 0) {
        table.erase(name, hash);
        model.erase(name);
      } else {
        table.put(name, hash, step);
        model[name] = {hash, step};
      }
      ASSERT_EQ(table.table.size(), model.size());
    }
    for (int key = 0; key < 40; ++key) {
      const std::string name = "k" + std::to_string(key);
      const Slot* slot = table.find(name, hash_of(key));
      const auto it = model.find(name);
      ASSERT_EQ(slot != nullptr, it != model.end()) << name;
      if (slot != nullptr) {
        EXPECT_EQ(slot->value, it->second.second) << name;
      }
    }
  }
}

TEST(FlatTableTest, StaysAtMostHalfFullAndFindsEveryKeyAfterGrowing) {
  Table table;
  for (int key = 0; key < 1000; ++key) {
    table.put("k" + std::to_string(key), static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15u,
              key);
    ASSERT_LE(2 * table.table.size(), table.table.all_slots().size());
  }
  for (int key = 0; key < 1000; ++key) {
    const Slot* slot = table.find("k" + std::to_string(key),
                                  static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15u);
    ASSERT_NE(slot, nullptr) << key;
    EXPECT_EQ(slot->value, key);
  }
}

// clear keeps the slots, with every one of them emptied; reset sizes for a count given
// ahead; release drops all. Each leaves a table that finds nothing and takes new keys.
TEST(FlatTableTest, ClearResetAndReleaseEachLeaveAnEmptyUsableTable) {
  struct Case {
    const char* name;
    void (*empty_it)(FlatTable<Slot>&);
    std::size_t slots_after;
  };
  const Case cases[] = {
      {"clear", [](FlatTable<Slot>& t) { t.clear(vacate); }, 64},
      {"reset for 100", [](FlatTable<Slot>& t) { t.reset(100); }, 256},
      {"release", [](FlatTable<Slot>& t) { t.release(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table table;
    for (int key = 0; key < 20; ++key) table.put("k" + std::to_string(key), 5, key);
    ASSERT_EQ(table.table.all_slots().size(), 64u);
    c.empty_it(table.table);
    EXPECT_TRUE(table.table.empty());
    EXPECT_EQ(table.table.all_slots().size(), c.slots_after);
    for (const Slot& slot : table.table.all_slots()) EXPECT_TRUE(slot.free());
    EXPECT_EQ(table.find("k3", 5), nullptr);
    table.put("k3", 5, 33);
    ASSERT_NE(table.find("k3", 5), nullptr);
    EXPECT_EQ(table.find("k3", 5)->value, 33);
  }
}

// The key test runs only where the hashes agree: two keys the test calls equal but with
// different hashes stay apart.
TEST(FlatTableTest, AsksTheKeyTestOnlyOfSlotsWithTheSameHash) {
  FlatTable<Slot> table;
  table.make_room();
  table.occupy(table.free_slot(1)) = Slot{1, "a", 1};
  const auto any = [](const Slot&) { return true; };
  EXPECT_EQ(table.find(2, any), nullptr);
  ASSERT_NE(table.find(1, any), nullptr);
  EXPECT_EQ(table.find(1, any)->value, 1);
}

}  // namespace
}  // namespace hdlix
