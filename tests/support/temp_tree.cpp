/*
 * Gives a test its own directory to work in, fills it with files of chosen content and times, and
 * removes it at the end. The working directory belongs to the whole process, so trees alive
 * together must be destroyed in the reverse order of their creation.
 */
#include "support/temp_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace hdlix::testing {

TempTree::TempTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hdlix-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = buffer.data();
  previous_cwd_ = std::filesystem::current_path();
  std::filesystem::current_path(root_);
}

// Once the delegated constructor is done the object counts as built, so a failing write here still
// runs the destructor.
TempTree::TempTree(std::initializer_list<Entry> entries) : TempTree() {
  for (const auto& entry : entries) {
    write(entry.path, entry.content);
    if (entry.mtime >= 0) set_mtime(entry.path, entry.mtime);
  }
}

TempTree::~TempTree() {
  std::error_code ec;
  std::filesystem::current_path(previous_cwd_, ec);
  // Make every directory writable again so that permission tests cannot block the cleanup.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the iterator steps into the directory. Links are left out because permissions
    // would follow them out of the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(root_, ec);
}

void TempTree::write(const std::string& path, const std::string& content) {
  const std::filesystem::path full = root_ / path;
  if (full.has_parent_path()) std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + full.string());
}

void TempTree::set_mtime(const std::string& path, std::int64_t seconds, std::int64_t nanoseconds) {
  const std::string full = (root_ / path).string();
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = static_cast<long>(nanoseconds);
  // Entry 0 is the access time, entry 1 the modification time.
  times[1] = times[0];
  if (utimensat(AT_FDCWD, full.c_str(), times, 0) != 0) {
    throw std::runtime_error("utimensat failed on " + full);
  }
}

}  // namespace hdlix::testing
