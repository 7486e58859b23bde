// Context: the scan of one file and of everything below it, include resolution and reading.
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/context.h"
#include "build/file_system.h"
#include "build/paths.h"
#include "build/resolved_names.h"
#include "common/byte_hash.h"
#include "scanner/scanner.h"

namespace hdlix {
namespace {

// A file whose include names are being followed. Only the names outlive its scan: the text
// is back in the shared buffer before anything below it is read, so a long include chain
// holds one text at a time.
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
  try {
    if (read_file_after_stat(path, status, text)) return true;
  } catch (const std::bad_alloc&) {
    // A file too large for memory (a sparse file of many gigabytes, say) fails the build as
    // any other unreadable file does, but is named with its size and the reason.
    if (!context.name_oversized_files) throw;
    context.error.assign("Failed to read file: ").append(path);
    if (status) context.error.append(" (").append(std::to_string(status->size)).append(" bytes)");
    context.error.append(": not enough memory to hold it");
    return false;
  }
  context.error.assign("Failed to open file: ").append(path);
  return false;
}

// How many of macros have an include in their body. Out of line, as only the layer above
// asks it.
[[gnu::noinline]] std::uint32_t including_macros_of(const MacroTable& macros) {
  std::uint32_t count = 0;
  macros.for_each([&count](std::string_view, std::string_view body) {
    if (body.find("`include") != std::string_view::npos) ++count;
  });
  return count;
}

// Records the placeholder of a file just inserted into file_info, then reads and scans it.
// status is the stat of path that a search made to confirm it, or empty to stat it here: the
// record's timestamp and the read both come from that one stat. The storage's buffer lends its
// bytes to the text and gets them back, so one allocation serves a whole tree of files; the
// scanner is likewise reused, its tables emptied but their storage kept, and so are the lists
// it collects names in.
PendingFile start_file(Context& context, FileInfo& slot, const std::string& path,
                       std::optional<FileStatus> status, ScanStorage& storage) {
  PendingFile file;
  file.slot = &slot;
  if (!status) status = file_status(path);
  file.record.timestamp = status ? status->mtime : 0.0;
  // The placeholder goes in before the read, so an include cycle stops at the memo.
  slot.name = path;
  slot.timestamp = file.record.timestamp;
  // A reader of code needs the file's bytes, which kept names cannot stand for.
  if (context.scan_memory != nullptr && !context.code_reader && status && status->regular) {
    if (const std::vector<std::string>* names = context.scan_memory->recall(path, *status)) {
      file.scanned = true;
      if (!storage.spare_names.empty()) {
        file.names.swap(storage.spare_names.back());
        storage.spare_names.pop_back();
      }
      file.names.assign(names->begin(), names->end());
      file.record.includes.reserve(file.names.size());
      return file;
    }
  }
  std::string& buffer = storage.text;
  if (!read_into(context, path, status, buffer)) {
    file.record.name = path;
    return file;
  }
  file.scanned = true;
  Scanner& scanner = storage.scanner;
  // reset keeps the macros, so the predefined ones stand before the file's first byte; the
  // previous file's are gone either way. The file's table stands over the predefined one
  // rather than copying it: a build with many -D pays for them once, not once a file.
  scanner.macros.clear();
  if (!context.predefined_macros.empty()) scanner.macros.stand_over(&context.predefined_macros);
  scanner.all_branches = context.all_branches;
  scanner.language = context.language_rules;
  scanner.including_macros = context.language_rules.includes_in_macros
                                 ? including_macros_of(context.predefined_macros)
                                 : 0;
  scanner.code_spans = context.code_reader ? &storage.code_spans : nullptr;
  if (!storage.spare_names.empty()) {
    scanner.includes.swap(storage.spare_names.back());
    storage.spare_names.pop_back();
  }
  scanner.reset(std::move(buffer));
  scanner.run();
  if (context.code_reader) context.code_reader(path, scanner.text, storage.code_spans);
  file.names.swap(scanner.includes);
  if (context.scan_memory != nullptr && status) {
    context.scan_memory->remember(path, *status, file.names);
  }
  // Every name that resolves adds one entry: one allocation instead of a doubling series.
  file.record.includes.reserve(file.names.size());
  buffer = std::move(scanner.text);
  return file;
}

// Gives the list of a file's names back for the next file to collect its own in.
void recycle_names(ScanStorage& storage, PendingFile& file) {
  file.names.clear();
  storage.spare_names.push_back(std::move(file.names));
}

// Where a name led: the path as stored in include_cache (the scan uses it in place instead of
// copying it out), and the stat that confirmed it when this call searched for it.
struct Resolution {
  const std::string* path = nullptr;
  std::optional<FileStatus> status;
};

// Stats the candidate dir/name, and on a hit makes it the name's cache entry.
bool confirm(Context& context, const std::string& name, std::string& candidate,
             Resolution& result) {
  result.status = file_status(candidate);
  if (!result.status) return false;
  result.path = &context.include_cache.emplace(name, std::move(candidate)).first->second;
  return true;
}

// As confirm, for a search that may pass over directories.
bool confirm_kind(Context& context, const std::string& name, std::string& candidate,
                  Resolution& result) {
  result.status = file_status(candidate);
  if (!result.status) return false;
  if (context.compiler_search && !context.compiler_search->directories_resolve &&
      !result.status->regular) {
    result.status.reset();
    return false;
  }
  result.path = &context.include_cache.emplace(name, std::move(candidate)).first->second;
  return true;
}

// A compiler's search: every directory of incdirs in order, each with the name and then the
// name with each suffix; no listing is consulted, as these searches are few.
Resolution searched_as_compiler(Context& context, const std::string& name) {
  Resolution result;
  const CompilerSearch& rules = *context.compiler_search;
  std::string candidate;
  for (const std::string& dir : context.incdirs) {
    const bool current = dir.empty() && rules.empty_incdir_is_current;
    if (current) {
      candidate.assign(name);
    } else {
      candidate.assign(dir).append(1, '/').append(name);
    }
    if (context.search_watch != nullptr) {
      const std::size_t last = candidate.rfind('/');
      context.search_watch->add_directory(last == std::string::npos ? "."
                                          : last == 0               ? "/"
                                                                    : candidate.substr(0, last));
    }
    const std::size_t length = candidate.size();
    if (confirm_kind(context, name, candidate, result)) return result;
    for (const std::string& suffix : rules.suffixes) {
      candidate.resize(length);
      candidate.append(suffix);
      if (confirm_kind(context, name, candidate, result)) return result;
    }
  }
  return result;
}

// The search of the settings above the library, for an absolute name opened as written or
// under a compiler's search. Kept out of line: the library's own search stays as short as it
// was.
[[gnu::noinline]] Resolution searched_by_rules(Context& context, const std::string& name) {
  Resolution result;
  if (context.absolute_names_as_written && name.starts_with('/')) {
    std::string candidate = name;
    if (context.search_watch != nullptr) {
      const std::size_t last = candidate.rfind('/');
      context.search_watch->add_directory(last == 0 ? "/" : candidate.substr(0, last));
    }
    confirm_kind(context, name, candidate, result);
    return result;
  }
  return searched_as_compiler(context, name);
}

// The path that name resolves to: from include_cache, else from a search of the include
// directories whose hit joins the cache. No path when no candidate exists.
Resolution cached_or_searched(Context& context, const std::string& name) {
  Resolution result;
  if (auto cached = context.include_cache.find(name); cached != context.include_cache.end()) {
    result.path = &cached->second;
    return result;
  }
  if (context.compiler_search || (name.starts_with('/') && context.absolute_names_as_written))
      [[unlikely]] {
    // Through result, so that every way out returns the one object built in place.
    result = searched_by_rules(context, name);
    return result;
  }
  SearchListings& listings = context.search_listings;
  const bool listed = listings.active();
  const SearchListings::Probe probe =
      listed ? SearchListings::probe_for(name) : SearchListings::Probe{};
  std::string candidate;
  if (listed && context.search_watch == nullptr) {
    // Only the directories that may hold the name's first component are visited at all.
    SearchListings::Walk walk;
    for (;;) {
      const std::size_t position = listings.next_possible(walk, context.incdirs, probe);
      if (position >= context.incdirs.size()) break;
      candidate.assign(context.incdirs[position]).append(1, '/').append(name);
      const std::size_t last = candidate.rfind('/');
      if (listings.lacks_leaf(std::string_view(candidate).substr(0, last), probe)) continue;
      if (confirm(context, name, candidate, result)) return result;
    }
    // A failed name is not remembered: a later search may find it in directories added since.
    return result;
  }
  for (std::size_t position = 0; position < context.incdirs.size(); ++position) {
    const std::string& dir = context.incdirs[position];
    const bool lacking = listed && listings.lacks_first(context.incdirs, position, probe);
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
    if (confirm(context, name, candidate, result)) return result;
    // Only a watched build pays the second look, and only for a name its directory holds.
    if (context.search_watch != nullptr && is_symbolic_link(candidate)) {
      context.search_watch->add_link(candidate);
    }
  }
  return result;
}

}  // namespace

// Depth first, like a recursion over the includes, but over an explicit stack: a chain of
// first-time includes may be far deeper than the caller's thread stack allows.
FileInfo Context::scan_file(const std::string& path) {
  auto [root_slot, inserted] = db.file_info.try_emplace(path);
  if (!inserted) return root_slot->second;

  // Within a build, a name met before needs neither the cache nor the database again: its
  // record went in when it was first met.
  ResolvedNames* const met = search_listings.in_build() ? &scan_storage.resolved_names : nullptr;
  std::vector<PendingFile> chain;
  chain.push_back(start_file(*this, root_slot->second, path, std::nullopt, scan_storage));
  for (;;) {
    PendingFile& file = chain.back();
    if (file.next < file.names.size()) {
      const std::string& name = file.names[file.next++];
      const std::uint64_t hash = met != nullptr ? hash_bytes(name) : 0;
      if (met != nullptr) {
        if (const std::string_view known = met->find(name, hash); known.data() != nullptr) {
          file.record.includes.emplace_back(known);
          continue;
        }
      }
      Resolution resolution = cached_or_searched(*this, name);
      const std::string* resolved = resolution.path;
      if (resolved == nullptr) {
        if (search_watch != nullptr) search_watch->add_unresolved(file.slot->name, name);
        continue;
      }
      auto [slot, fresh] = db.file_info.try_emplace(*resolved);
      // Within a build, a path already recorded had its directory added when it was first
      // met (a root's by the driver), so only a new one can grow the list.
      if (grow_incdirs && (fresh || !search_listings.in_build())) {
        add_incdir_if_absent(directory_of(*resolved));
      }
      if (met != nullptr) met->add(name, hash, *resolved);
      // Nothing reads the includer's record before its last name is done, so the path can
      // join its includes before the included file is scanned.
      file.record.includes.push_back(*resolved);
      if (fresh) {
        chain.push_back(
            start_file(*this, slot->second, slot->first, resolution.status, scan_storage));
      }
      continue;
    }
    recycle_names(scan_storage, file);
    // A scanned file's name is its placeholder's, taken over rather than copied.
    if (chain.size() == 1) {
      if (file.scanned) {
        file.record.name = file.slot->name;
        *file.slot = file.record;
      }
      return std::move(file.record);
    }
    if (file.scanned) {
      file.record.name = std::move(file.slot->name);
      *file.slot = std::move(file.record);
    }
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
