#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace hdlix::testing {

// A unique directory under the system temp dir that the test works in: the constructor
// enters it, the destructor goes back and deletes it all.
class TempTree {
 public:
  struct Entry {
    std::string path;
    std::string content;
    // Modification time in whole seconds; negative keeps the time of writing.
    std::int64_t mtime = -1;
  };

  TempTree();
  explicit TempTree(std::initializer_list<Entry> entries);
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree();

  // Writes content to path (relative to the tree), creating parent directories.
  void write(const std::string& path, const std::string& content);
  // Sets the modification (and access) time exactly, to the nanosecond.
  void set_mtime(const std::string& path, std::int64_t seconds, std::int64_t nanoseconds = 0);
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_cwd_;
};

}  // namespace hdlix::testing
