// Trees that nobody would write on purpose, but that a build tool may hand over: very deep
// conditionals, one header included ten thousand times, names made of bytes that JSON must
// escape, and roots that are not regular files. Each must finish, keep every record and come
// back whole from its saved document. The inputs of hundreds of megabytes are in
// huge_inputs.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/context.h"
#include "build/build_test_support.h"
#include "db/dependency_database.h"
#include "db/json_reader.h"
#include "hardening/hardening_support.h"
#include "hdlix.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::ContextPtr;
using testing::error_of;
using testing::expect_document;
using testing::make_context;
using testing::record;
using testing::TempTree;

std::string repeat(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The document of a build of these roots whose include search stats every candidate, as if
// no directory could be listed: the listings must never change it.
std::string plain_search_document(const std::vector<std::string>& incdirs,
                                  const std::vector<std::string>& roots) {
  Context plain;
  plain.options.list_search_directories = false;
  for (const auto& dir : incdirs) plain.add_incdir(dir);
  for (const auto& root : roots) plain.add_root_file(root);
  plain.build();
  return plain.get_json();
}

// Writes the document of ctx, loads it into a fresh context with the same roots, and expects
// that context to be up to date at reference_time and to write the same records again.
void expect_round_trip(hdlix_context* ctx, const std::vector<std::string>& incdirs,
                       const std::vector<std::string>& roots, double reference_time,
                       const std::vector<FileInfo>& root_records,
                       const std::vector<FileInfo>& files) {
  const std::string json = hdlix_get_json(ctx);
  expect_document(json.c_str(), root_records, files);
  EXPECT_EQ(plain_search_document(incdirs, roots), json);
  ContextPtr loaded = make_context(incdirs, roots);
  ASSERT_EQ(hdlix_load_json(loaded.get(), json.c_str()), 0);
  EXPECT_EQ(hdlix_check_up_to_date(loaded.get(), reference_time), 1);
  expect_document(hdlix_get_json(loaded.get()), root_records, files);
}

TEST(HostileTreeTest, TenThousandNestedConditionalsAreTrackedExactly) {
  constexpr int depth = 10000;
  TempTree tree;
  // All active down to the innermost include; then back out and include once more.
  tree.write("active.sv", repeat("`ifndef NEVER\n", depth) + "`include \"inner.vh\"\n" +
                              repeat("`endif\n", depth) + "`include \"outer.vh\"\n");
  // The outermost branch is inactive, so nothing inside it counts, not even its inner else.
  tree.write("inactive.sv", "`ifdef NEVER\n" + repeat("`ifndef NEVER\n", depth - 1) +
                                "`include \"hidden.vh\"\n`else\n`include \"else.vh\"\n" +
                                repeat("`endif\n", depth) + "`include \"after.vh\"\n");
  // Never closed: everything after the first line stays inactive to the end of the text.
  tree.write("unclosed.sv", repeat("`ifdef NEVER\n", depth) + "`include \"never.vh\"\n");
  for (const char* header :
       {"inner.vh", "outer.vh", "hidden.vh", "else.vh", "after.vh", "never.vh"}) {
    tree.write(header, "");
    tree.set_mtime(header, 1700000001);
  }
  for (const char* root : {"active.sv", "inactive.sv", "unclosed.sv"}) {
    tree.set_mtime(root, 1700000002);
  }

  const std::vector<std::string> roots = {"active.sv", "inactive.sv", "unclosed.sv"};
  ContextPtr ctx = make_context({}, roots);
  ASSERT_EQ(hdlix_build(ctx.get()), 0) << error_of(ctx.get());
  const std::vector<FileInfo> root_records = {
      record("active.sv", 1700000002.0, {"./inner.vh", "./outer.vh"}),
      record("inactive.sv", 1700000002.0, {"./after.vh"}),
      record("unclosed.sv", 1700000002.0, {}),
  };
  std::vector<FileInfo> files = root_records;
  for (const char* header : {"./inner.vh", "./outer.vh", "./after.vh"}) {
    files.push_back(record(header, 1700000001.0, {}));
  }
  expect_round_trip(ctx.get(), {}, roots, 1700000002.0, root_records, files);
}

TEST(HostileTreeTest, HeaderIncludedTenThousandTimesIsListedTenThousandTimesAndReadOnce) {
  constexpr int times = 10000;
  TempTree tree;
  tree.write("many.sv", repeat("`include \"h.vh\"\n", times));
  tree.write("h.vh", "`include \"leaf.vh\"\n");
  tree.write("leaf.vh", "");
  tree.set_mtime("many.sv", 1700000003);
  tree.set_mtime("h.vh", 1700000002);
  tree.set_mtime("leaf.vh", 1700000001);

  ContextPtr ctx = make_context({}, {"many.sv"});
  ASSERT_EQ(hdlix_build(ctx.get()), 0) << error_of(ctx.get());
  const FileInfo root = record("many.sv", 1700000003.0, std::vector<std::string>(times, "./h.vh"));
  expect_round_trip(
      ctx.get(), {}, {"many.sv"}, 1700000003.0, {root},
      {root, record("./h.vh", 1700000002.0, {"./leaf.vh"}), record("./leaf.vh", 1700000001.0, {})});
}

// Every byte a path may hold except NUL and '/': blanks, quotes, backslashes, control bytes,
// DEL and bytes above 0x7F, in the root, in its include directory and in the included names.
TEST(HostileTreeTest, NamesOfAnyBytesRoundTripThroughTheDocument) {
  const std::string root = "top \"q\" \\ \x01\x1f\t\r\n\x7f\xc3\xa9.sv";
  const std::string dir = "in c\\\"d\xff";
  const std::string spaced = "sp ace\x01\x7f\xe9.vh";
  const std::string quoted = "q\"uote.vh";
  const std::string backslashed = "back\\slash.vh";
  const std::string tabbed = "tab\there.vh";
  TempTree tree;
  tree.write(root, "`include \"" + spaced + "\"\n`include <" + quoted + ">\n`include \"" +
                       backslashed + "\"\n`include <" + tabbed + ">\n");
  tree.set_mtime(root, 1700000002);
  for (const auto& name : {spaced, quoted, backslashed, tabbed}) {
    tree.write(dir + "/" + name, "");
    tree.set_mtime(dir + "/" + name, 1700000001);
  }

  ContextPtr ctx = make_context({dir}, {root});
  ASSERT_EQ(hdlix_build(ctx.get()), 0) << error_of(ctx.get());
  const std::string json = hdlix_get_json(ctx.get());
  // The root's name as the writer must escape it, written out byte by byte.
  EXPECT_NE(json.find("\"name\": \"top \\\"q\\\" \\\\ \\u0001\\u001f\\t\\r\\n\x7f\xc3\xa9.sv\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"in c\\\\\\\"d\xff/sp ace\\u0001\x7f\xe9.vh\""), std::string::npos) << json;
  for (const char byte : json) {
    EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << "a raw control byte in " << json;
  }

  const FileInfo root_record =
      record(root, 1700000002.0,
             {dir + "/" + spaced, dir + "/" + quoted, dir + "/" + backslashed, dir + "/" + tabbed});
  std::vector<FileInfo> files = {root_record};
  for (const auto& name : {spaced, quoted, backslashed, tabbed}) {
    files.push_back(record(dir + "/" + name, 1700000001.0, {}));
  }
  expect_round_trip(ctx.get(), {dir}, {root}, 1700000002.0, {root_record}, files);
}

// Names that no file system accepts as a path: longer than any path may be, or with more
// components than any path may have. They resolve nowhere and are dropped.
TEST(HostileTreeTest, IncludeNamesLongerThanAnyPathAreDropped) {
  TempTree tree;
  tree.write("top.sv", "`include \"" + std::string(70000, 'n') + ".vh\"\n`include <" +
                           repeat("a/", 5000) + "x.vh>\n`include \"ok.vh\"\n");
  tree.write("ok.vh", "");
  tree.set_mtime("top.sv", 1700000002);
  tree.set_mtime("ok.vh", 1700000001);

  ContextPtr ctx = make_context({}, {"top.sv"});
  ASSERT_EQ(hdlix_build(ctx.get()), 0) << error_of(ctx.get());
  const FileInfo root = record("top.sv", 1700000002.0, {"./ok.vh"});
  expect_round_trip(ctx.get(), {}, {"top.sv"}, 1700000002.0, {root},
                    {root, record("./ok.vh", 1700000001.0, {})});
}

// Roots that are not regular files. Each is built in a child process with a deadline, so that
// one that blocks (a FIFO without a writer) fails the test instead of hanging it.
struct OddRoot {
  const char* name;
  // Makes the root in the current directory and returns the path to build.
  std::string (*make)(TempTree& tree);
  int result;
  // Empty when the build must leave no message.
  const char* error;
  // The root record's timestamp; none when it is the host's own and not known here.
  std::optional<double> timestamp;
};

constexpr double odd_root_time = 1700000005.0;

void give_time(const std::string& path) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(odd_root_time);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  // Not following links, so that a link's own time is set even when it dangles.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

const OddRoot odd_roots[] = {
    {.name = "directory",
     .make = [](TempTree&) -> std::string {
       ::mkdir("dir.sv", 0755);
       give_time("dir.sv");
       return "dir.sv";
     },
     .result = 0,
     .error = "",
     .timestamp = odd_root_time},
    {.name = "FIFO without a writer",
     .make = [](TempTree&) -> std::string {
       ::mkfifo("pipe.sv", 0644);
       give_time("pipe.sv");
       return "pipe.sv";
     },
     .result = 0,
     .error = "",
     .timestamp = odd_root_time},
    {.name = "dangling symbolic link",
     .make = [](TempTree&) -> std::string {
       (void)::symlink("nowhere.sv", "link.sv");
       give_time("link.sv");
       return "link.sv";
     },
     .result = -1,
     .error = "Failed to open file: link.sv",
     .timestamp = 0.0},
    {.name = "symbolic link to itself",
     .make = [](TempTree&) -> std::string {
       (void)::symlink("loop.sv", "loop.sv");
       return "loop.sv";
     },
     .result = -1,
     .error = "Failed to open file: loop.sv",
     .timestamp = 0.0},
    {.name = "socket",
     .make = [](TempTree&) -> std::string {
       const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       std::strcpy(address.sun_path, "sock.sv");
       (void)::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
       ::close(fd);
       give_time("sock.sv");
       return "sock.sv";
     },
     .result = -1,
     .error = "Failed to open file: sock.sv",
     .timestamp = odd_root_time},
    {.name = "endless character device",
     .make = [](TempTree&) -> std::string { return "/dev/zero"; },
     .result = 0,
     .error = "",
     .timestamp = std::nullopt},
};

TEST(HostileTreeTest, RootsThatAreNotRegularFilesEndWithoutBlocking) {
  for (const OddRoot& row : odd_roots) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    const std::string root = row.make(tree);
    const testing::ChildOutcome outcome = testing::run_in_child(20, [&]() -> std::string {
      ContextPtr ctx(hdlix_create());
      hdlix_add_root_file(ctx.get(), root.c_str());
      const int result = hdlix_build(ctx.get());
      std::string problems;
      if (result != row.result) problems += "result " + std::to_string(result) + "\n";
      const char* error = hdlix_get_error(ctx.get());
      if (std::string(error == nullptr ? "" : error) != row.error) {
        problems += "message " + error_of(ctx.get()) + "\n";
      }
      if (plain_search_document({}, {root}) != hdlix_get_json(ctx.get())) {
        problems += "the plain search gives another document\n";
      }
      DependencyDatabase db;
      if (!load_json(db, hdlix_get_json(ctx.get()))) return problems + "document does not load";
      const auto entry = db.file_info.find(root);
      if (db.file_info.size() != 1 || entry == db.file_info.end()) {
        return problems + "not exactly the root recorded\n";
      }
      if (!entry->second.includes.empty()) problems += "includes recorded\n";
      if (row.timestamp && entry->second.timestamp != *row.timestamp) {
        problems += "timestamp " + std::to_string(entry->second.timestamp) + "\n";
      }
      if (row.result == 0 && row.timestamp) {
        if (hdlix_check_up_to_date(ctx.get(), odd_root_time) != 1) problems += "not current\n";
        if (hdlix_check_up_to_date(ctx.get(), odd_root_time - 1) != 0) problems += "current\n";
      }
      return problems;
    });
    EXPECT_TRUE(outcome.finished) << outcome.problem;
    EXPECT_EQ(outcome.problem, "");
  }
}

TEST(HostileTreeTest, RootWithoutReadPermissionFailsToOpen) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root, which reads files whatever their permissions; "
                    "RootReadsARootFileWithoutReadPermission covers what root sees";
  }
  TempTree tree;
  tree.write("secret.sv", "`include \"a.vh\"\n");
  tree.write("a.vh", "");
  tree.set_mtime("secret.sv", 1700000001);
  ASSERT_EQ(::chmod("secret.sv", 0), 0);

  ContextPtr ctx = make_context({}, {"secret.sv"});
  EXPECT_EQ(hdlix_build(ctx.get()), -1);
  EXPECT_EQ(error_of(ctx.get()), "Failed to open file: secret.sv");
  // Its status is still known, so it keeps its time; it was not read, so it has no includes.
  expect_document(hdlix_get_json(ctx.get()), {}, {record("secret.sv", 1700000001.0, {})});
}

TEST(HostileTreeTest, RootReadsARootFileWithoutReadPermission) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "not running as root; RootWithoutReadPermissionFailsToOpen covers this";
  }
  TempTree tree;
  tree.write("secret.sv", "`include \"a.vh\"\n");
  tree.write("a.vh", "");
  tree.set_mtime("secret.sv", 1700000002);
  tree.set_mtime("a.vh", 1700000001);
  ASSERT_EQ(::chmod("secret.sv", 0), 0);
  ASSERT_EQ(::chmod("a.vh", 0), 0);

  ContextPtr ctx = make_context({}, {"secret.sv"});
  ASSERT_EQ(hdlix_build(ctx.get()), 0) << error_of(ctx.get());
  const FileInfo root = record("secret.sv", 1700000002.0, {"./a.vh"});
  expect_round_trip(ctx.get(), {}, {"secret.sv"}, 1700000002.0, {root},
                    {root, record("./a.vh", 1700000001.0, {})});
}

}  // namespace
}  // namespace hdlix
