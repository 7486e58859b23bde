// Long include chains: neither the thread stack nor the heap may grow with their depth.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "api/context.h"
#include "build/build_test_support.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::TempTree;

// Writes name with content and then extends it to size bytes, the tail being a hole that
// takes no space on disk and reads as zero bytes.
void write_file(const std::string& name, const std::string& content, off_t size = 0) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  if (size > 0) {
    ASSERT_EQ(::ftruncate(fd, size), 0);
  }
  ::close(fd);
}

// top.sv includes h1.vh, which includes h2.vh, and so on down to the last one.
void write_chain(const std::string& prefix, int depth, off_t size = 0) {
  write_file("top.sv", "`include \"" + prefix + "1.vh\"\n", size);
  for (int i = 1; i <= depth; ++i) {
    const std::string next =
        i < depth ? "`include \"" + prefix + std::to_string(i + 1) + ".vh\"\n" : "";
    write_file(prefix + std::to_string(i) + ".vh", next, size);
  }
}

template <typename Work>
void run_with_stack(std::size_t stack_bytes, Work& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  const auto body = [](void* argument) -> void* {
    (*static_cast<Work*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, &work), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

constexpr int chain_depth = 100000;

TEST(DeepChainTest, BuildsAndChecksAHundredThousandHeadersOnASmallStack) {
  TempTree tree;
  write_chain("h", chain_depth);
  Context ctx;
  ctx.add_root_file("top.sv");
  int built = -2;
  int fresh = -2;
  int after_touch = -2;
  auto work = [&] {
    built = ctx.build();
    fresh = ctx.check_up_to_date(4e9);
    tree.set_mtime("h100000.vh", 4000000001);
    after_touch = ctx.check_up_to_date(4e9);
  };
  run_with_stack(256 * 1024, work);
  EXPECT_EQ(built, 0);
  EXPECT_EQ(ctx.error, "");
  EXPECT_EQ(fresh, 1);
  EXPECT_EQ(after_touch, 0);
  EXPECT_EQ(ctx.db.file_info.size(), 100001u);
  EXPECT_EQ(ctx.db.root_files.size(), 1u);
  EXPECT_EQ(ctx.db.root_files[0].includes, std::vector<std::string>{"./h1.vh"});
  EXPECT_EQ(ctx.db.file_info.at("./h50000.vh").includes, std::vector<std::string>{"./h50001.vh"});
  EXPECT_EQ(ctx.db.file_info.at("./h100000.vh").includes, std::vector<std::string>{});
  // Every record of the chain was reached by the walk that found the touched file.
  std::size_t visited = 0;
  for (const auto& entry : ctx.db.file_info) visited += entry.second.visited ? 1 : 0;
  EXPECT_EQ(visited, 100001u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Peak resident memory, and a reset of it to the current size. Empty when /proc does not
// offer them.
long read_status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

bool reset_peak_memory() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return static_cast<bool>(clear_refs);
}

// 32 files of 4 MiB each, every one including the next: a text is released before the file
// it includes is read, so the peak stays near one text rather than all 128 MiB of them.
TEST(DeepChainTest, PeakMemoryDoesNotGrowWithTheDepthOfAChain) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
  TempTree tree;
  constexpr off_t file_size = 4 << 20;
  write_chain("big", 32, file_size);
  Context ctx;
  ctx.add_root_file("top.sv");
  if (!reset_peak_memory()) GTEST_SKIP() << "/proc/self/clear_refs cannot be written";
  const long before_kib = read_status_kib("VmRSS:");
  if (before_kib < 0) GTEST_SKIP() << "/proc/self/status has no VmRSS";
  ASSERT_EQ(ctx.build(), 0);
  const long peak_kib = read_status_kib("VmHWM:");
  EXPECT_EQ(ctx.db.file_info.at("./big31.vh").includes, std::vector<std::string>{"./big32.vh"});
  EXPECT_EQ(ctx.db.file_info.size(), 33u);
  EXPECT_LT(peak_kib - before_kib, 32 * 1024)
      << "peak " << peak_kib << " KiB, before " << before_kib << " KiB";
}

}  // namespace
}  // namespace hdlix
