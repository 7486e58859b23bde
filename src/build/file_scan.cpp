// Context: the scan of one file and of everything below it, include resolution and reading.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/context.h"
#include "build/file_system.h"
#include "build/paths.h"
#include "scanner/scanner.h"

namespace hdlix {
namespace {

// A file whose include names are being followed. Only the names outlive its scan: the text
// and the Scanner are gone before anything below it is read, so a long include chain holds
// one text at a time.
struct PendingFile {
  // The file's own slot in file_info; nodes of the map stay put while others are inserted.
  FileInfo* slot = nullptr;
  FileInfo record;
  std::vector<std::string> names;
  std::size_t next = 0;
  // False when the file could not be opened: its placeholder is then its final record.
  bool scanned = false;
};

// Reads the whole file at path into text; false, with the message set, when it cannot be
// opened.
bool read_into(Context& context, const std::string& path, std::string& text) {
  if (read_whole_file(path, text)) return true;
  context.error.assign("Failed to open file: ").append(path);
  return false;
}

// Records the placeholder of a file just inserted into file_info, then reads and scans it.
// buffer lends its storage to the text and gets it back, so one allocation serves a whole
// tree of files.
PendingFile start_file(Context& context, FileInfo& slot, const std::string& path,
                       std::string& buffer) {
  PendingFile file;
  file.slot = &slot;
  file.record.timestamp = file_mtime(path).value_or(0.0);
  // The placeholder goes in before the read, so an include cycle stops at the memo.
  slot.name = path;
  slot.timestamp = file.record.timestamp;
  if (!read_into(context, path, buffer)) {
    file.record.name = path;
    return file;
  }
  file.scanned = true;
  Scanner scanner;
  scanner.reset(std::move(buffer), path);
  scanner.run();
  file.names = std::move(scanner.includes);
  file.record.name = std::move(scanner.path);
  buffer = std::move(scanner.text);
  return file;
}

// The path that name resolves to: from include_cache, else from a search of the include
// directories whose hit joins the cache. Null when no candidate exists. The scan uses the stored string in place instead of copying it out.
const std::string* cached_or_searched(Context& context, const std::string& name) {
  if (auto cached = context.include_cache.find(name); cached != context.include_cache.end()) {
    return &cached->second;
  }
  std::string candidate;
  for (const std::string& dir : context.incdirs) {
    candidate.assign(dir).append(1, '/').append(name);
    if (context.search_watch != nullptr) {
      // The system splits paths at '/' only; the root directory is the one left of "/name".
      const std::size_t last = candidate.rfind('/');
      context.search_watch->add_directory(last == 0 ? "/" : candidate.substr(0, last));
    }
    if (path_exists(candidate)) {
      return &context.include_cache.emplace(name, std::move(candidate)).first->second;
    }
  }
  // A failed name is not remembered: a later search may find it in directories added since.
  return nullptr;
}

}  // namespace

// Depth first, like a recursion over the includes, but over an explicit stack: a chain of
// first-time includes may be far deeper than the caller's thread stack allows.
FileInfo Context::scan_file(const std::string& path) {
  auto [root_slot, inserted] = db.file_info.try_emplace(path);
  if (!inserted) return root_slot->second;

  std::string buffer;
  std::vector<PendingFile> chain;
  chain.push_back(start_file(*this, root_slot->second, path, buffer));
  for (;;) {
    PendingFile& file = chain.back();
    if (file.next < file.names.size()) {
      const std::string& name = file.names[file.next++];
      const std::string* resolved = cached_or_searched(*this, name);
      if (resolved == nullptr) {
        if (search_watch != nullptr) search_watch->add_unresolved(file.record.name, name);
        continue;
      }
      add_incdir_if_absent(directory_of(*resolved));
      auto [slot, fresh] = db.file_info.try_emplace(*resolved);
      // Nothing reads the includer's record before its last name is done, so the path can
      // join its includes before the included file is scanned.
      file.record.includes.push_back(*resolved);
      if (fresh) chain.push_back(start_file(*this, slot->second, slot->first, buffer));
      continue;
    }
    if (chain.size() == 1) {
      if (file.scanned) *file.slot = file.record;
      return std::move(file.record);
    }
    if (file.scanned) *file.slot = std::move(file.record);
    chain.pop_back();
  }
}

std::string Context::resolve_include(const std::string& name) {
  const std::string* resolved = cached_or_searched(*this, name);
  return resolved == nullptr ? std::string() : *resolved;
}

std::string Context::read_source(const std::string& path) {
  std::string text;
  read_into(*this, path, text);
  return text;
}

}  // namespace hdlix
