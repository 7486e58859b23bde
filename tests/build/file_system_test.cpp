#include "build/file_system.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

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
  const std::string bytes("line 1\r\nline\t2\0\xff\xfe\n\x1a tail", 24);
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

// A list handed over through a pipe is read to its end, whatever the pipe's buffer holds at
// once; a regular file whole; anything that is no content, or too much of it, fails with why.
TEST(ReadStreamTest, ReadsPipesAndFilesWholeAndSaysWhyNot) {
  TempTree tree{{"a.f", "+incdir+x a.sv\n"}, {"dir/x", ""}};
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // More than a pipe holds, so that the read must wait for the writer.
  const std::string fed(200000, 'w');
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < fed.size()) {
      const ssize_t n = ::write(ends[1], fed.data() + done, fed.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
  });
  std::string text;
  std::string why;
  const bool read = read_stream("/dev/fd/" + std::to_string(ends[0]), 1 << 20, text, why);
  writer.join();
  ::close(ends[0]);
  EXPECT_TRUE(read) << why;
  EXPECT_EQ(text, fed);

  EXPECT_TRUE(read_stream("a.f", 1 << 20, text, why)) << why;
  EXPECT_EQ(text, "+incdir+x a.sv\n");

  struct Row {
    const char* path;
    std::size_t limit;
    std::string why;
  };
  const Row rows[] = {
      {"missing.f", 1 << 20, "No such file or directory"},
      {"dir", 1 << 20, "is a directory"},
      {"a.f", 4, "larger than 4 bytes"},
      {"/dev/zero", 1 << 16, "larger than 65536 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    text = "previous";
    EXPECT_FALSE(read_stream(row.path, row.limit, text, why));
    EXPECT_EQ(why, row.why);
    EXPECT_EQ(text, "");
  }
}

TEST(FileStatusTest, GivesTheTimeTypeAndSizeOfOneStat) {
  TempTree tree{{"a.sv", "12345"}, {"dir/b.vh", ""}};
  tree.set_mtime("a.sv", 1700000000, 250000000);
  const std::optional<FileStatus> file = file_status("a.sv");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->mtime, 1700000000.25);
  EXPECT_TRUE(file->regular);
  EXPECT_EQ(file->size, 5u);
  const std::optional<FileStatus> dir = file_status("dir");
  ASSERT_TRUE(dir);
  EXPECT_FALSE(dir->regular);
  EXPECT_EQ(file_status("missing.sv"), std::nullopt);
}

// What the read does after the stat that found the file, when the file is no longer what the
// stat saw: it reads at most the size the stat reported, and nothing of what the stat did not
// see as a regular file.
TEST(ReadFileAfterStatTest, ReadsNoMoreThanTheStatSaw) {
  TempTree tree{{"grown.sv", "0123456789"}, {"shrunk.sv", "01"}, {"dir/a.vh", "x"}};
  ASSERT_EQ(::mkfifo("pipe.vh", 0644), 0);
  struct Row {
    const char* what;
    std::string path;
    std::optional<FileStatus> status;
    bool opened;
    std::string text;
  };
  const FileStatus four_bytes{.mtime = 1.0, .regular = true, .size = 4};
  const FileStatus not_regular{.mtime = 1.0, .regular = false, .size = 0};
  const Row rows[] = {
      {"a file that grew since its stat", "grown.sv", four_bytes, true, "0123"},
      {"a file that shrank since its stat", "shrunk.sv", four_bytes, true, "01"},
      {"a device put where a regular file was", "/dev/zero", four_bytes, true,
       std::string(4, '\0')},
      {"a FIFO put where a regular file was", "pipe.vh", four_bytes, true, ""},
      {"a regular file the stat saw as a directory", "grown.sv", not_regular, true, ""},
      {"a directory", "dir", not_regular, true, ""},
      {"a file gone since its stat", "missing.sv", four_bytes, false, ""},
      {"a file whose stat failed", "grown.sv", std::nullopt, true, "0123456789"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text = "previous content";
    EXPECT_EQ(read_file_after_stat(row.path, row.status, text), row.opened);
    EXPECT_EQ(text, row.text);
  }
}

// A file the stat found empty may still have bytes to read, as /proc's files do: it is read
// to its end, as a whole-file read would.
TEST(ReadFileAfterStatTest, ReadsAFileTheStatFoundEmptyToItsEnd) {
  const std::optional<FileStatus> status = file_status("/proc/self/stat");
  ASSERT_TRUE(status);
  ASSERT_EQ(status->size, 0u);
  std::string text;
  EXPECT_TRUE(read_file_after_stat("/proc/self/stat", status, text));
  EXPECT_FALSE(text.empty());
}

}  // namespace
}  // namespace hdlix

namespace hdlix {
namespace {

using testing::TempTree;

// With links followed, an entry's kind and times are its target's; without, the link's own.
TEST(EntryTimesTest, FollowsLinksOnlyWhenAsked) {
  TempTree tree{{"target.sv", "x", 1700000100}, {"dir/f.vh", "", 5}};
  std::filesystem::create_symlink("target.sv", "link.sv");
  std::filesystem::create_symlink("nowhere.sv", "dangling.sv");
  struct Case {
    const char* path;
    bool follow;
    bool found;
    bool regular;
    bool directory;
  };
  const Case cases[] = {
      {"target.sv", true, true, true, false},     {"link.sv", true, true, true, false},
      {"link.sv", false, true, false, false},     {"dangling.sv", true, false, false, false},
      {"dangling.sv", false, true, false, false}, {"dir", true, true, false, true},
      {"missing.sv", false, false, false, false},
  };
  const auto target = entry_times("target.sv");
  ASSERT_TRUE(target);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.follow ? " followed" : " itself"));
    const std::optional<EntryTimes> times = entry_times(c.path, c.follow);
    ASSERT_EQ(times.has_value(), c.found);
    if (!times) continue;
    EXPECT_EQ(times->regular, c.regular);
    EXPECT_EQ(times->directory, c.directory);
    const bool same_inode = times->inode == target->inode && times->device == target->device;
    EXPECT_EQ(same_inode,
              std::string(c.path) == "target.sv" || (std::string(c.path) == "link.sv" && c.follow));
  }
  EXPECT_EQ(entry_times("link.sv")->mtime.tv_sec, 1700000100);
  errno = 0;
  EXPECT_FALSE(entry_times(std::string("target.sv\0x", 11)));
  EXPECT_EQ(errno, ENOENT);
}

TEST(SymbolicLinkTargetTest, GivesTheTargetAsWrittenAndNothingForOtherEntries) {
  TempTree tree{{"a.sv", "x"}, {"dir/f.vh", ""}};
  const std::string long_target = std::string(300, 'n') + "/x";
  std::filesystem::create_symlink("a.sv", "plain");
  std::filesystem::create_symlink("../dir/./f.vh", "relative");
  std::filesystem::create_symlink(long_target, "long");
  std::filesystem::create_symlink("nowhere", "dangling");
  struct Case {
    const char* path;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"plain", "a.sv"},         {"relative", "../dir/./f.vh"}, {"long", long_target},
      {"dangling", "nowhere"},   {"a.sv", std::nullopt},        {"dir", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(symbolic_link_target(c.path), c.target) << c.path;
  }
}

// The whole file and the time of the very file that was read; every refusal names its
// reason as an errno, and leaves no bytes behind.
TEST(ReadRegularFileTest, ReadsRegularFilesAndRefusesEverythingElse) {
  std::string big(100000, 'b');
  big[77777] = '\0';
  TempTree tree{{"a.json", std::string("{\0}\n", 4), 1700000000}, {"big", big}, {"dir/x", ""}};
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::filesystem::create_symlink("a.json", "link");
  struct Case {
    const char* path;
    bool ok;
    int error_number;
    std::string content;
  };
  const Case cases[] = {
      {"a.json", true, 0, std::string("{\0}\n", 4)},
      {"link", true, 0, std::string("{\0}\n", 4)},
      {"big", true, 0, big},
      {"dir", false, EISDIR, ""},
      {"fifo", false, EINVAL, ""},
      {"missing", false, ENOENT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text = "old";
    timespec mtime{1, 1};
    int error_number = 0;
    std::uint64_t size = 0;
    EXPECT_EQ(read_regular_file(c.path, text, &mtime, error_number, size), c.ok);
    EXPECT_EQ(text, c.content);
    if (c.ok) {
      EXPECT_EQ(size, c.content.size());
      EXPECT_EQ(mtime.tv_sec,
                std::string(c.path) == "big" ? entry_times("big")->mtime.tv_sec : 1700000000);
    } else {
      EXPECT_EQ(error_number, c.error_number);
    }
  }
}

}  // namespace
}  // namespace hdlix
