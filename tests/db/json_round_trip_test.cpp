// A database written by JsonWriter and read back by load_json holds the same records, for
// every byte value in paths and whatever the process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/dependency_database.h"
#include "db/file_info.h"
#include "db/json_reader.h"
#include "db/json_writer.h"

namespace hdlix {
namespace {

// Builds random databases from a fixed seed, and alongside them the records that reading
// their text must give back.
class RandomDatabase {
 public:
  explicit RandomDatabase(std::uint32_t seed) : engine(seed) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    // Each byte value shows up at least once as a name, a key and an include path.
    add_entry(every_byte, record(every_byte, {every_byte, every_byte}));
    add_entry("", record("", {""}));
    for (int i = 0; i < 300; ++i) add_entry(random_bytes(), random_record());
    for (int i = 0; i < 40; ++i) add_root(random_record());
  }

  DependencyDatabase written;
  DependencyDatabase expected;

 private:
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(engine() % bound); }

  std::string random_bytes() {
    std::string bytes(below(24), '\0');
    for (char& c : bytes) c = static_cast<char>(below(256));
    return bytes;
  }

  // A timestamp whose six-decimal rounding is known without formatting it: a whole number of
  // microseconds plus at most 0.2 microseconds either way (the double's own error near 2e9
  // adds less than 0.25 more), so it rounds to those microseconds. Reading their decimal text
  // gives the double nearest to micros / 10^6, which is what the correctly rounded division
  // gives too.
  std::pair<double, double> random_timestamp() {
    switch (below(4)) {
      case 0:
        return {0.0, 0.0};
      case 1: {
        const double micros = static_cast<double>(below(2000000)) - 1000000.0;
        return {micros / 1e6, micros / 1e6};
      }
      default: {
        const double micros = static_cast<double>(below(2000000000)) * 1e6 + below(1000000);
        const double offset = (static_cast<double>(below(4001)) - 2000.0) / 1e4;
        return {micros / 1e6 + offset / 1e6, micros / 1e6};
      }
    }
  }

  FileInfo record(std::string name, std::vector<std::string> includes) {
    return FileInfo{std::move(name), 0.0, false, std::move(includes)};
  }

  FileInfo random_record() {
    std::vector<std::string> includes(below(5));
    for (auto& include : includes) include = random_bytes();
    // A repeated path stays repeated.
    if (!includes.empty() && below(4) == 0) includes.push_back(includes.front());
    return record(random_bytes(), std::move(includes));
  }

  // The written copy carries the unrounded time and a set visited mark; the expected copy
  // the six-decimal time and no mark.
  std::pair<FileInfo, FileInfo> split(FileInfo info) {
    const auto [written_time, read_time] = random_timestamp();
    FileInfo to_write = info;
    to_write.timestamp = written_time;
    to_write.visited = below(2) == 0;
    info.timestamp = read_time;
    return {std::move(to_write), std::move(info)};
  }

  void add_entry(const std::string& key, FileInfo info) {
    auto [to_write, to_read] = split(std::move(info));
    written.get_or_insert(key) = std::move(to_write);
    expected.get_or_insert(key) = std::move(to_read);
  }

  void add_root(FileInfo info) {
    auto [to_write, to_read] = split(std::move(info));
    written.add_root(std::move(to_write));
    expected.add_root(std::move(to_read));
  }

  std::mt19937 engine;
};

void expect_same_records(const DependencyDatabase& actual, const DependencyDatabase& expected) {
  ASSERT_EQ(actual.root_files.size(), expected.root_files.size());
  for (std::size_t i = 0; i < expected.root_files.size(); ++i) {
    SCOPED_TRACE("root " + std::to_string(i));
    EXPECT_TRUE(actual.root_files[i] == expected.root_files[i]);
  }
  ASSERT_EQ(actual.file_info.size(), expected.file_info.size());
  for (const auto& [key, info] : expected.file_info) {
    const FileInfo* found = actual.find(key);
    ASSERT_NE(found, nullptr) << "key of " << key.size() << " bytes is missing";
    EXPECT_TRUE(*found == info) << "record under a key of " << key.size() << " bytes differs";
  }
}

TEST(JsonRoundTripTest, WrittenDatabasesReadBackRecordForRecord) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 20240601u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomDatabase random(seed);
    const std::string first = JsonWriter{}.write_document(random.written);

    DependencyDatabase read;
    ASSERT_TRUE(load_json(read, first));
    expect_same_records(read, random.expected);

    // Written again, the text differs at most in the order of the file_info entries: the
    // roots are the same bytes, and the whole reads back to the same records and has the
    // same length. Inside a string every quote is escaped, so the first quote that follows
    // a blank and opens "file_info" is the document's own member.
    const std::string second = JsonWriter{}.write_document(read);
    EXPECT_EQ(second.size(), first.size());
    const std::size_t roots_end = first.find(R"(], "file_info": {)");
    ASSERT_NE(roots_end, std::string::npos);
    EXPECT_EQ(second.compare(0, roots_end, first, 0, roots_end), 0);
    DependencyDatabase read_again;
    ASSERT_TRUE(load_json(read_again, second));
    expect_same_records(read_again, random.expected);
  }
}

// Switches the process to a locale whose decimal point is a comma for one test, and back.
class CommaLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                             "nl_NL.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr &&
          std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
        return;
      }
    }
    std::setlocale(LC_ALL, previous.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed (see `locale -a`)";
  }

  void TearDown() override { std::setlocale(LC_ALL, previous.c_str()); }

  std::string previous;
};

TEST_F(CommaLocaleTest, ReaderTakesThePointAsTheDecimalPoint) {
  DependencyDatabase db;
  ASSERT_TRUE(load_json(db,
                        R"({"root_files": [{"name": "a.v", "timestamp": 1700000000.250000,)"
                        R"( "includes": ["b.vh"]}], "file_info": {"a.v": {"timestamp": -2.5}}})"));
  ASSERT_EQ(db.root_files.size(), 1u);
  EXPECT_EQ(db.root_files[0].timestamp, 1700000000.25);
  EXPECT_EQ(db.root_files[0].includes, std::vector<std::string>{"b.vh"});
  ASSERT_NE(db.find("a.v"), nullptr);
  EXPECT_EQ(db.find("a.v")->timestamp, -2.5);
}

TEST_F(CommaLocaleTest, WriterWritesAPointAndReadsItsOwnTextBack) {
  DependencyDatabase db;
  db.add_root(FileInfo{"a.v", 1700000000.25, false, {}});
  db.get_or_insert("a.v") = FileInfo{"a.v", -2.5, false, {"b.vh"}};
  const std::string text = JsonWriter{}.write_document(db);
  EXPECT_EQ(text,
            R"({"root_files": [{"name": "a.v", "timestamp": 1700000000.250000, "includes": []}],)"
            R"( "file_info": {"a.v": {"name": "a.v", "timestamp": -2.500000, "includes": )"
            R"(["b.vh"]}}})");
  DependencyDatabase read;
  ASSERT_TRUE(load_json(read, text));
  ASSERT_EQ(read.root_files.size(), 1u);
  EXPECT_EQ(read.root_files[0].timestamp, 1700000000.25);
  ASSERT_NE(read.find("a.v"), nullptr);
  EXPECT_EQ(read.find("a.v")->timestamp, -2.5);
}

}  // namespace
}  // namespace hdlix
