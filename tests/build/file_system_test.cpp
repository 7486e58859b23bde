#include "build/file_system.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::TempTree;

TEST(FileMtimeTest, GivesSecondsWithNanosecondsAsTheFraction) {
  TempTree tree{{"a.sv", "x"}};
  tree.set_mtime("a.sv", 1700000000, 250000000);
  EXPECT_EQ(file_mtime("a.sv"), std::optional<double>(1700000000.25));
  tree.set_mtime("a.sv", 1700000000, 123456789);
  EXPECT_EQ(file_mtime("a.sv"), std::optional<double>(1700000000.123456789));
}

TEST(FileMtimeTest, TheEpochIsATimeLikeAnyOther) {
  TempTree tree{{"a.sv", "x", 0}};
  EXPECT_EQ(file_mtime("a.sv"), std::optional<double>(0.0));
}

TEST(FileMtimeTest, FollowsSymbolicLinksAndSeesDirectories) {
  TempTree tree{{"target.sv", "x", 1700000100}, {"dir/f.vh", "", 5}};
  tree.set_mtime("dir", 1700000200);
  std::filesystem::create_symlink("target.sv", "link.sv");
  EXPECT_EQ(file_mtime("link.sv"), std::optional<double>(1700000100.0));
  EXPECT_EQ(file_mtime("dir"), std::optional<double>(1700000200.0));
}

TEST(FileMtimeTest, FailsForMissingFilesAndDanglingLinks) {
  TempTree tree;
  std::filesystem::create_symlink("nowhere.sv", "dangling.sv");
  EXPECT_EQ(file_mtime("missing.sv"), std::nullopt);
  EXPECT_EQ(file_mtime("dangling.sv"), std::nullopt);
  EXPECT_EQ(file_mtime(""), std::nullopt);
  EXPECT_FALSE(path_exists("missing.sv"));
  EXPECT_FALSE(path_exists("dangling.sv"));
}

// The system would read the path only up to the 0 byte and report on a.sv.
TEST(FileMtimeTest, APathHoldingAZeroByteNamesNoFile) {
  TempTree tree{{"a.sv", "x", 1700000000}};
  const std::string cut("a.sv\0.bak", 9);
  EXPECT_EQ(file_mtime(cut), std::nullopt);
  EXPECT_FALSE(path_exists(cut));
  std::string text = "old";
  EXPECT_FALSE(read_whole_file(cut, text));
  EXPECT_EQ(text, "");
}

TEST(PathExistsTest, FindsFilesAndDirectories) {
  TempTree tree{{"dir/a.vh", "x"}};
  EXPECT_TRUE(path_exists("dir/a.vh"));
  EXPECT_TRUE(path_exists("dir"));
  EXPECT_TRUE(path_exists("dir/"));
  EXPECT_TRUE(path_exists("dir//a.vh"));
}

TEST(ReadWholeFileTest, ReturnsEveryByteUntranslated) {
  const std::string bytes("line 1\r\nline\t2\0\xff\xfe\n\x1a tail", 25);
  TempTree tree;
  tree.write("a.sv", bytes);
  std::string text = "previous content";
  EXPECT_TRUE(read_whole_file("a.sv", text));
  EXPECT_EQ(text, bytes);
}

TEST(ReadWholeFileTest, ReadsFilesLargerThanOneReadChunk) {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  TempTree tree;
  tree.write("big.sv", bytes);
  std::string text;
  EXPECT_TRUE(read_whole_file("big.sv", text));
  EXPECT_EQ(text.size(), 70000u);
  EXPECT_EQ(text, bytes);
}

TEST(ReadWholeFileTest, AnEmptyFileOpensWithNoBytes) {
  TempTree tree{{"empty.sv", ""}};
  std::string text = "previous content";
  EXPECT_TRUE(read_whole_file("empty.sv", text));
  EXPECT_EQ(text, "");
}

TEST(ReadWholeFileTest, AMissingFileCannotBeOpened) {
  TempTree tree;
  std::string text = "previous content";
  EXPECT_FALSE(read_whole_file("missing.sv", text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(read_whole_file("", text));
}

// A file whose size stat reports as 0 but which has bytes, like a file that grew after the
// size was taken: everything up to the end is read.
TEST(ReadWholeFileTest, ReadsPastTheSizeThatStatReported) {
  char saved[16] = {};
  ASSERT_EQ(pthread_getname_np(pthread_self(), saved, sizeof saved), 0);
  ASSERT_EQ(pthread_setname_np(pthread_self(), "hdlix-reader"), 0);
  std::string text;
  const bool opened = read_whole_file("/proc/thread-self/comm", text);
  pthread_setname_np(pthread_self(), saved);
  struct stat status;
  ASSERT_EQ(::stat("/proc/thread-self/comm", &status), 0);
  ASSERT_EQ(status.st_size, 0);
  EXPECT_TRUE(opened);
  EXPECT_EQ(text, "hdlix-reader\n");
}

struct NonRegularCase {
  const char* name;
  std::string path;
};

// A directory, a FIFO without a writer and an endless device each open as a file with no
// bytes: the read neither fails, nor waits for a writer, nor runs until memory is gone.
TEST(ReadWholeFileTest, AnythingButARegularFileOpensWithNoBytes) {
  TempTree tree{{"dir/a.vh", "x"}};
  ASSERT_EQ(::mkfifo("pipe.vh", 0644), 0);
  const NonRegularCase cases[] = {
      {.name = "directory", .path = "dir"},
      {.name = "fifo", .path = "pipe.vh"},
      {.name = "endless device", .path = "/dev/zero"},
      {.name = "device", .path = "/dev/null"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::string text = "previous content";
    EXPECT_TRUE(read_whole_file(row.path, text));
    EXPECT_EQ(text, "");
  }
}

}  // namespace
}  // namespace hdlix
