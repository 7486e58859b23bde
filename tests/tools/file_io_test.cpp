// The command line's reads and writes: an output is replaced whole or not at all, links keep
// pointing where they did, what is not a plain file is written in place or refused, and
// temporaries are cleaned up.
#include "hdlix/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/temp_tree.h"

namespace hdlix::cli {
namespace {

namespace fs = std::filesystem;
using hdlix::testing::TempTree;

std::string content_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in dir, so that a test sees every temporary left behind.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct stat status_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Sets the process's umask for a scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous(::umask(mask)) {}
  ~Umask() { ::umask(previous); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous;
};

TEST(OutputFileTest, APlainFileIsReplacedWholeWithTheModeANewFileGets) {
  TempTree tree{{"out/doc.json", "old"}};
  ::chmod("out/doc.json", 0600);
  const Umask mask(027);
  std::string error;
  ASSERT_TRUE(write_output("out/doc.json", "new content", nullptr, error)) << error;
  EXPECT_EQ(content_of("out/doc.json"), "new content");
  EXPECT_EQ(status_of("out/doc.json").st_mode & 07777, 0640u);
  EXPECT_EQ(names_in("out"), std::set<std::string>{"doc.json"});

  ASSERT_TRUE(write_output("fresh.d", "", nullptr, error)) << error;
  EXPECT_TRUE(S_ISREG(status_of("fresh.d").st_mode));
  EXPECT_EQ(content_of("fresh.d"), "");
}

// Until commit the old file stays as it was; a writer dropped before it leaves no trace.
TEST(OutputFileTest, PiecesAppearOnlyAtCommitAndADroppedWriteLeavesNoTemporary) {
  TempTree tree{{"doc.json", "old"}};
  std::string error;
  {
    OutputFile file;
    ASSERT_TRUE(file.open("doc.json", error)) << error;
    ASSERT_TRUE(file.append("first ", error)) << error;
    ASSERT_TRUE(file.append("second", error)) << error;
    EXPECT_EQ(content_of("doc.json"), "old");
    EXPECT_EQ(names_in(".").size(), 2u);
    ASSERT_TRUE(file.commit(nullptr, error)) << error;
  }
  EXPECT_EQ(content_of("doc.json"), "first second");
  {
    OutputFile file;
    ASSERT_TRUE(file.open("doc.json", error)) << error;
    ASSERT_TRUE(file.append("never", error)) << error;
  }
  EXPECT_EQ(content_of("doc.json"), "first second");
  EXPECT_EQ(names_in("."), std::set<std::string>{"doc.json"});
}

TEST(OutputFileTest, TheReplacedFileGetsTheGivenTimeToTheNanosecond) {
  TempTree tree;
  const timespec mtime{1700000000, 123456789};
  std::string error;
  ASSERT_TRUE(write_output("doc.json", "{}", &mtime, error)) << error;
  const struct stat status = status_of("doc.json");
  EXPECT_EQ(status.st_mtim.tv_sec, mtime.tv_sec);
  EXPECT_EQ(status.st_mtim.tv_nsec, mtime.tv_nsec);
}

// The link stays a link, pointing where it did, and the file it leads to is replaced; a link
// written relative to its own directory is followed from there.
TEST(OutputFileTest, ASymbolicLinkKeepsPointingAtTheReplacedFile) {
  TempTree tree{{"real/doc.json", "old"}};
  fs::create_directory("links");
  fs::create_symlink("../real/doc.json", "links/doc.json");
  fs::create_symlink("links/doc.json", "chain.json");
  fs::create_symlink("real/new.d", "dangling.d");
  std::string error;
  ASSERT_TRUE(write_output("chain.json", "new", nullptr, error)) << error;
  EXPECT_EQ(content_of("real/doc.json"), "new");
  EXPECT_EQ(fs::read_symlink("chain.json"), "links/doc.json");
  EXPECT_EQ(fs::read_symlink("links/doc.json"), "../real/doc.json");
  EXPECT_EQ(names_in("real"), std::set<std::string>{"doc.json"});
  EXPECT_EQ(names_in("links"), std::set<std::string>{"doc.json"});

  ASSERT_TRUE(write_output("dangling.d", "made", nullptr, error)) << error;
  EXPECT_TRUE(fs::is_symlink("dangling.d"));
  EXPECT_EQ(content_of("real/new.d"), "made");

  EXPECT_EQ(resolve_output("chain.json"), "links/../real/doc.json");
  EXPECT_EQ(resolve_output("dangling.d"), "real/new.d");
  EXPECT_EQ(resolve_output("real/doc.json"), "real/doc.json");
  EXPECT_EQ(resolve_output("missing/x.d"), "missing/x.d");
}

// The temporary's name stays within the usual 255-byte limit however long the output's is.
TEST(OutputFileTest, AnOutputWithTheLongestNameIsWritten) {
  TempTree tree;
  const std::string name(255, 'n');
  std::string error;
  ASSERT_TRUE(write_output(name, "long", nullptr, error)) << error;
  EXPECT_EQ(content_of(name), "long");
  EXPECT_EQ(names_in("."), std::set<std::string>{name});
}

// A temporary whose writer was killed holds no lock and is removed by the next write into its
// directory; one that a live writer holds, and files merely named alike, stay.
TEST(OutputFileTest, AbandonedTemporariesAreRemovedAndHeldOnesKept) {
  TempTree tree{{".doc.json.hdlix-tmp.AbCd12", "abandoned"},
                {".other.d.hdlix-tmp.Zz9900", "abandoned too"},
                {".held.hdlix-tmp.Qq1234", "a live writer's"},
                {".short.hdlix-tmp.Ab12", "not a temporary: the suffix is too short"},
                {"doc.json.hdlix-tmp.AbCd12", "not a temporary: no leading dot"},
                {"sub/.doc.json.hdlix-tmp.AbCd12", "another directory's"}};
  const int held = ::open(".held.hdlix-tmp.Qq1234", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  std::string error;
  const bool written = write_output("doc.json", "new", nullptr, error);
  ::close(held);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(names_in("."),
            (std::set<std::string>{"doc.json", ".held.hdlix-tmp.Qq1234", ".short.hdlix-tmp.Ab12",
                                   "doc.json.hdlix-tmp.AbCd12", "sub"}));
  EXPECT_EQ(names_in("sub"), std::set<std::string>{".doc.json.hdlix-tmp.AbCd12"});
}

TEST(OutputFileTest, ADirectoryIsNeverWritten) {
  TempTree tree;
  fs::create_directory("dir.json");
  fs::create_symlink("dir.json", "to_dir.json");
  for (const char* name : {"dir.json", "to_dir.json"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(write_output(name, "x", nullptr, error));
    EXPECT_EQ(error, "cannot write '" + std::string(name) + "': Is a directory");
    EXPECT_TRUE(fs::is_empty("dir.json"));
  }
}

// A FIFO is its reader's: it gets the bytes in place and stays a FIFO; with nobody reading, the
// write fails at once instead of waiting for a reader.
TEST(OutputFileTest, AFifoIsWrittenInPlaceOrRefusedWhenNobodyReadsIt) {
  TempTree tree;
  ASSERT_EQ(::mkfifo("pipe.d", 0600), 0);
  std::string error;
  EXPECT_FALSE(write_output("pipe.d", "lost", nullptr, error));
  EXPECT_EQ(error, "cannot write 'pipe.d': nothing reads it");

  const int reader = ::open("pipe.d", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  error.clear();
  EXPECT_TRUE(write_output("pipe.d", "through the pipe", nullptr, error)) << error;
  char buffer[64] = {};
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "through the pipe");
  EXPECT_TRUE(S_ISFIFO(status_of("pipe.d").st_mode));
  EXPECT_EQ(names_in("."), std::set<std::string>{"pipe.d"});
}

TEST(ReadFileTest, AFileIsReadWholeWithItsTime) {
  std::string text(100000, 'x');
  text[5] = '\0';
  TempTree tree{{"doc.json", text}, {"empty.json", ""}};
  tree.set_mtime("doc.json", 1700000000, 250000000);
  std::string content = "stale";
  timespec mtime{};
  std::string error;
  ASSERT_TRUE(read_file("doc.json", content, &mtime, error)) << error;
  EXPECT_EQ(content, text);
  EXPECT_EQ(mtime.tv_sec, 1700000000);
  EXPECT_EQ(mtime.tv_nsec, 250000000);
  ASSERT_TRUE(read_file("empty.json", content, nullptr, error)) << error;
  EXPECT_EQ(content, "");
}

// A document is read into the command's own bytes whether its pages can be mapped or it is
// empty; bytes read before are replaced, never mixed in.
TEST(ReadFileTest, DocumentBytesAreTheFileWholeMappedOrRead) {
  std::string text(3 * 4096 + 17, 'y');
  text[4096] = '\0';
  TempTree tree{{"doc.json", text}, {"empty.json", ""}, {"small.json", "{}"}};
  tree.set_mtime("doc.json", 1700000001, 125000000);
  FileBytes bytes;
  timespec mtime{};
  std::string error;
  const struct Row {
    const char* path;
    std::string expected;
  } rows[] = {{"doc.json", text}, {"empty.json", ""}, {"small.json", "{}"}, {"doc.json", text}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    ASSERT_TRUE(read_file(row.path, bytes, &mtime, error)) << error;
    EXPECT_EQ(bytes.view(), row.expected);
  }
  EXPECT_EQ(mtime.tv_sec, 1700000001);
  EXPECT_EQ(mtime.tv_nsec, 125000000);
  // Once read, the bytes stay what they were when the file is replaced by a rename, the way
  // every document is written.
  write_output("doc.json", "{\"other\": 1}", nullptr, error);
  EXPECT_EQ(bytes.view(), text);
  EXPECT_EQ(content_of("doc.json"), "{\"other\": 1}");
}

// Another process cutting a mapped document short leaves pages that cannot be read: the call
// fails with one line naming the file instead of dying of a bus error.
TEST(ReadFileDeathTest, ADocumentCutShortWhileReadFailsTheCallNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempTree tree{{"doc.json", std::string(5 * 4096, 'z')}};
  EXPECT_EXIT(
      {
        FileBytes bytes;
        std::string error;
        if (!read_file("doc.json", bytes, nullptr, error)) std::_Exit(3);
        if (::truncate("doc.json", 0) != 0) std::_Exit(4);
        std::size_t sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 4096) sum += bytes.view()[i];
        std::_Exit(sum == 0 ? 5 : 6);
      },
      ::testing::ExitedWithCode(1), "hdlix: 'doc.json' was cut short while it was read");
}

struct ReadFailureRow {
  const char* path;
  int error_number;
  std::string error;
};

// Missing is told apart from present but unreadable; a FIFO in place of a document fails at
// once rather than waiting for a writer.
TEST(ReadFileTest, WhatCannotBeReadIsNamedWithWhy) {
  TempTree tree;
  fs::create_directory("dir.json");
  ASSERT_EQ(::mkfifo("pipe.json", 0600), 0);
  fs::create_symlink("missing.json", "dangling.json");
  const ReadFailureRow rows[] = {
      {.path = "missing.json",
       .error_number = ENOENT,
       .error = "cannot read 'missing.json': No such file or directory"},
      {.path = "dangling.json",
       .error_number = ENOENT,
       .error = "cannot read 'dangling.json': No such file or directory"},
      {.path = "dir.json",
       .error_number = EISDIR,
       .error = "cannot read 'dir.json': Is a directory"},
      {.path = "pipe.json",
       .error_number = EINVAL,
       .error = "cannot read 'pipe.json': not a regular file"},
  };
  for (const ReadFailureRow& row : rows) {
    SCOPED_TRACE(row.path);
    std::string content = "stale";
    std::string error;
    int error_number = 0;
    EXPECT_FALSE(read_file(row.path, content, nullptr, error, &error_number));
    EXPECT_EQ(error_number, row.error_number);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(content, "");
  }
}

TEST(FileIdentityTest, OneFileUnderEveryNameAndNoOtherFile) {
  TempTree tree{{"a.sv", "a"}, {"b.sv", "a"}};
  fs::create_hard_link("a.sv", "hard.sv");
  fs::create_symlink("a.sv", "soft.sv");
  ASSERT_TRUE(identity_of("a.sv").has_value());
  EXPECT_EQ(identity_of("hard.sv"), identity_of("a.sv"));
  EXPECT_EQ(identity_of("soft.sv"), identity_of("a.sv"));
  EXPECT_EQ(identity_of("./a.sv"), identity_of("a.sv"));
  EXPECT_NE(identity_of("b.sv"), identity_of("a.sv"));
  EXPECT_EQ(identity_of("missing.sv"), std::nullopt);
}

TEST(DocumentTimeTest, AFileWrittenAfterTheCallComparesStrictlyNewer) {
  TempTree tree;
  const timespec now = document_time_now();
  tree.write("after.sv", "x");
  std::string error;
  const std::optional<timespec> written = modification_time("after.sv", error);
  ASSERT_TRUE(written.has_value()) << error;
  EXPECT_GT(seconds_of(*written), seconds_of(now));

  EXPECT_EQ(modification_time("missing.sv", error), std::nullopt);
  EXPECT_EQ(error, "cannot read the time of 'missing.sv': No such file or directory");
}

TEST(DocumentTimeTest, SecondsCarryTheNanosecondsAsTheFraction) {
  EXPECT_EQ(seconds_of({1700000000, 500000000}), 1700000000.5);
  EXPECT_EQ(seconds_of({0, 250000000}), 0.25);
  EXPECT_EQ(seconds_of({3, 0}), 3.0);
}

}  // namespace
}  // namespace hdlix::cli
