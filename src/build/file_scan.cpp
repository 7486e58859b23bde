// Context: the scan of one file and of everything below it, include resolution and reading.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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

// Reads the file at path into text, given what its stat told (empty when the stat failed);
// false, with the message set, when it cannot be opened.
bool read_into(Context& context, const std::string& path, const std::optional<FileStatus>& status,
               std::string& text) {
  if (read_file_after_stat(path, status, text)) return true;
  context.error.assign("Failed to open file: ").append(path);
  return false;
}

// Records the placeholder of a file just inserted into file_info, then reads and scans it.
// status is the stat of path that a search made to confirm it, or empty to stat it here: the
// record's timestamp and the read both come from that one stat. buffer lends its storage to
// the text and gets it back, so one allocation serves a whole tree of files.
PendingFile start_file(Context& context, FileInfo& slot, const std::string& path,
                       std::optional<FileStatus> status, std::string& buffer) {
  PendingFile file;
  file.slot = &slot;
  if (!status) status = file_status(path);
  file.record.timestamp = status ? status->mtime : 0.0;
  // The placeholder goes in before the read, so an include cycle stops at the memo.
  slot.name = path;
  slot.timestamp = file.record.timestamp;
  if (!read_into(context, path, status, buffer)) {
    file.record.name = path;
    return file;
  }
  file.scanned = true;
  Scanner scanner;
  // reset keeps the macros, so the predefined ones stand before the file's first byte.
  if (!context.predefined_macros.empty()) scanner.macros = context.predefined_macros;
  scanner.all_branches = context.all_branches;
  scanner.reset(std::move(buffer), path);
  scanner.run();
  file.names = std::move(scanner.includes);
  file.record.name = std::move(scanner.path);
  buffer = std::move(scanner.text);
  return file;
}

// Where a name led: the path as stored in include_cache (the scan uses it in place instead of
// copying it out), and the stat that confirmed it when this call searched for it.
struct Resolution {
  const std::string* path = nullptr;
  std::optional<FileStatus> status;
};

// The path that name resolves to: from include_cache, else from a search of the include
// directories whose hit joins the cache. No path when no candidate exists.
Resolution cached_or_searched(Context& context, const std::string& name) {
  Resolution result;
  if (auto cached = context.include_cache.find(name); cached != context.include_cache.end()) {
    result.path = &cached->second;
    return result;
  }
  SearchListings& listings = context.search_listings;
  const bool listed = listings.active();
  const SearchListings::Probe probe =
      listed ? SearchListings::probe_for(name) : SearchListings::Probe{};
  std::string candidate;
  for (std::size_t position = 0; position < context.incdirs.size(); ++position) {
    const std::string& dir = context.incdirs[position];
    // Most probes end here, on a listing that lacks the name, before a path is even formed.
    const bool lacking = listed && listings.lacks_first(position, dir, probe);
    if (lacking && context.search_watch == nullptr) continue;
    candidate.assign(dir).append(1, '/').append(name);
    // The system splits paths at '/' only; the root directory is the one left of "/name".
    const std::size_t last = candidate.rfind('/');
    if (context.search_watch != nullptr) {
      // A directory whose listing rules the name out was still asked.
      context.search_watch->add_directory(last == 0 ? "/" : candidate.substr(0, last));
    }
    if (lacking) continue;
    if (listed && listings.lacks_leaf(std::string_view(candidate).substr(0, last), probe)) {
      continue;
    }
    result.status = file_status(candidate);
    if (result.status) {
      result.path = &context.include_cache.emplace(name, std::move(candidate)).first->second;
      return result;
    }
  }
  // A failed name is not remembered: a later search may find it in directories added since.
  return result;
}

}  // namespace

// Depth first, like a recursion over the includes, but over an explicit stack: a chain of
// first-time includes may be far deeper than the caller's thread stack allows.
FileInfo Context::scan_file(const std::string& path) {
  auto [root_slot, inserted] = db.file_info.try_emplace(path);
  if (!inserted) return root_slot->second;

  std::string buffer;
  std::vector<PendingFile> chain;
  chain.push_back(start_file(*this, root_slot->second, path, std::nullopt, buffer));
  for (;;) {
    PendingFile& file = chain.back();
    if (file.next < file.names.size()) {
      const std::string& name = file.names[file.next++];
      Resolution resolution = cached_or_searched(*this, name);
      const std::string* resolved = resolution.path;
      if (resolved == nullptr) {
        if (search_watch != nullptr) search_watch->add_unresolved(file.record.name, name);
        continue;
      }
      auto [slot, fresh] = db.file_info.try_emplace(*resolved);
      // Within a build, a path already recorded had its directory added when it was first
      // met (a root's by the driver), so only a new one can grow the list.
      if (fresh || !search_listings.in_build()) add_incdir_if_absent(directory_of(*resolved));
      // Nothing reads the includer's record before its last name is done, so the path can
      // join its includes before the included file is scanned.
      file.record.includes.push_back(*resolved);
      if (fresh) {
        chain.push_back(
            start_file(*this, slot->second, slot->first, std::move(resolution.status), buffer));
      }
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
  const std::string* resolved = cached_or_searched(*this, name).path;
  return resolved == nullptr ? std::string() : *resolved;
}

std::string Context::read_source(const std::string& path) {
  std::string text;
  if (!read_whole_file(path, text)) error.assign("Failed to open file: ").append(path);
  return text;
}

}  // namespace hdlix
