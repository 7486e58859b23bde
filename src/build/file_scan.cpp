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
#include "build/build_scratch.h"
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
  // Where the hashes of names start in the scratch's name_hashes, within a build.
  std::size_t hashes_at = 0;
  // False when the file could not be opened: its placeholder is then its final record.
  bool scanned = false;
};

// Records the placeholder of a file just inserted into file_info, then reads and scans it.
// status is the stat of path that a search made to confirm it, or empty to stat it here: the
// record's timestamp and the read both come from that one stat. The scratch's buffer lends its
// bytes to the text and gets them back, so one allocation serves a whole tree of files; the
// scanner is likewise reused, its tables emptied but their storage kept, and so are the lists
// it collects names in.
PendingFile start_file(Context& context, FileInfo& slot, const std::string& path,
                       std::optional<FileStatus> status, BuildScratch& scratch) {
  const BuildOptions& options = context.options;
  PendingFile file;
  file.slot = &slot;
  if (!status) status = file_status(path);
  file.record.timestamp = status ? status->mtime : 0.0;
  // The placeholder goes in before the read, so an include cycle stops at the memo.
  slot.name = path;
  slot.timestamp = file.record.timestamp;
  // A reader of code needs the file's bytes, which kept names cannot stand for.
  if (options.scan_memory != nullptr && !options.code_reader && status && status->regular) {
    if (const std::vector<std::string>* names = options.scan_memory->recall(path, *status)) {
      file.scanned = true;
      if (!scratch.spare_names.empty()) {
        file.names.swap(scratch.spare_names.back());
        scratch.spare_names.pop_back();
      }
      file.names.assign(names->begin(), names->end());
      file.record.includes.reserve(file.names.size());
      return file;
    }
  }
  std::string& buffer = scratch.text;
  if (!context.read_source(path, status, buffer)) {
    file.record.name = path;
    return file;
  }
  file.scanned = true;
  Scanner& scanner = scratch.scanner;
  // reset keeps the macros, so the predefined ones stand before the file's first byte.
  prepare_scanner(scanner, options);
  scanner.code_spans = options.code_reader ? &scratch.code_spans : nullptr;
  if (!scratch.spare_names.empty()) {
    scanner.includes.swap(scratch.spare_names.back());
    scratch.spare_names.pop_back();
  }
  scanner.reset(std::move(buffer));
  scanner.run();
  if (options.code_reader) options.code_reader(path, scanner.text, scratch.code_spans);
  file.names.swap(scanner.includes);
  if (options.scan_memory != nullptr && status) {
    options.scan_memory->remember(path, *status, file.names);
  }
  // Every name that resolves adds one entry: one allocation instead of a doubling series.
  file.record.includes.reserve(file.names.size());
  buffer = std::move(scanner.text);
  return file;
}

// Gives the list of a file's names back for the next file to collect its own in.
void recycle_names(BuildScratch& scratch, PendingFile& file) {
  file.names.clear();
  scratch.spare_names.push_back(std::move(file.names));
}

// Hashes every name of a file whose scan is done and asks for the slots that the lookups of
// those names will read. Most names of a file were met before, and each lookup would
// otherwise wait alone for a table that the file's read has pushed out of the cache.
void hash_names_ahead(BuildScratch& scratch, const ResolvedNames& met, PendingFile& file) {
  file.hashes_at = scratch.name_hashes.size();
  for (const std::string& name : file.names) {
    const std::uint64_t hash = hash_bytes(name);
    scratch.name_hashes.push_back(hash);
    met.prefetch_slot(hash);
  }
}

// Where a name led: the path as stored in include_cache (the scan uses it in place instead of
// copying it out), and the stat that confirmed it when this call searched for it.
struct Resolution {
  const std::string* path = nullptr;
  std::optional<FileStatus> status;
};

// Stats the candidate, and on a hit makes it the name's cache entry. A compiler that opens
// only files passes over anything else.
bool found(Context& context, const CompilerSearch* compiler, const std::string& name,
           std::string& candidate, Resolution& result) {
  result.status = file_status(candidate);
  if (!result.status) return false;
  if (compiler != nullptr && !compiler->directories_resolve && !result.status->regular) {
    result.status.reset();
    return false;
  }
  result.path = &context.include_cache.emplace(name, std::move(candidate)).first->second;
  return true;
}

// The directory that the system looks a candidate's last component up in. It splits paths at
// '/' only, and the root directory is the one left of "/name".
std::string holder_of(const std::string& candidate, std::size_t last) {
  if (last == std::string::npos) return ".";
  return last == 0 ? "/" : candidate.substr(0, last);
}

// The include search, the one loop every search runs. The places searched are the entries of
// incdirs in order, or the name alone when it is absolute and opened as written; at each
// place the name is tried as it stands, then with each of a compiler's suffixes, and the
// first candidate that exists wins. The listings of a build are a filter: they pass over a
// place or a candidate that cannot exist, so the answer is the one plain stats in order would
// give. The watch is an observer: it hears of every directory asked, also one whose listing
// ruled the name out, and of every candidate not found that is a symbolic link, whose target
// may appear without its directory changing.
Resolution searched(Context& context, SearchListings& listings, const std::string& name) {
  using Probe = SearchListings::Probe;
  Resolution result;
  const BuildOptions& options = context.options;
  const std::vector<std::string>& incdirs = context.incdirs;
  const CompilerSearch* const compiler =
      options.compiler_search ? &*options.compiler_search : nullptr;
  const std::size_t suffixes = compiler != nullptr ? compiler->suffixes.size() : 0;
  const bool as_written = options.absolute_names_as_written && name.starts_with('/');
  const bool bare_current = compiler != nullptr && compiler->empty_incdir_is_current;
  SearchWatch* const watch = options.search_watch;
  // A name opened as written is no entry of a listed directory.
  SearchListings* const filter = !as_written && listings.active() ? &listings : nullptr;
  const Probe probe = filter != nullptr ? SearchListings::probe_for(name) : Probe{};
  // Each suffixed name has components of its own to look up; the probes view these strings.
  std::vector<std::string> suffixed;
  std::vector<Probe> suffixed_probes;
  if (filter != nullptr && suffixes != 0) {
    suffixed.reserve(suffixes);
    for (const std::string& suffix : compiler->suffixes) suffixed.push_back(name + suffix);
    for (const std::string& variant : suffixed) {
      suffixed_probes.push_back(SearchListings::probe_for(variant));
    }
  }
  // A place whose listing rules the name out is never visited at all; a watched search still
  // names the directory it would have asked there.
  const bool skipping = filter != nullptr && suffixes == 0;
  const std::size_t places = as_written ? 1 : incdirs.size();
  SearchListings::Walk walk;
  std::string candidate;
  const auto place = [&](std::size_t position) {
    if (as_written || (bare_current && incdirs[position].empty())) {
      candidate.assign(name);
    } else {
      candidate.assign(incdirs[position]).append(1, '/').append(name);
    }
  };
  // The directory each place asks depends only on the name's folder: places that an earlier
  // name of the same folder went past have nothing new to add.
  std::size_t* const asked =
      watch != nullptr && !as_written
          ? &watch->directories_asked(std::string_view(name).substr(0, name.rfind('/') + 1))
          : nullptr;
  const auto note_asked = [&](std::size_t end) {
    if (watch == nullptr) return;
    if (as_written) {
      if (end != 0) watch->add_directory(holder_of(name, name.rfind('/')));
      return;
    }
    for (; *asked < end; ++*asked) {
      place(*asked);
      watch->add_directory(holder_of(candidate, candidate.rfind('/')));
    }
  };
  for (std::size_t position = 0;; ++position) {
    if (skipping) position = filter->next_possible(walk, incdirs, probe);
    note_asked(position < places ? position + 1 : places);
    if (position >= places) break;
    place(position);
    std::size_t last = candidate.rfind('/');
    const std::size_t length = candidate.size();
    for (std::size_t variant = 0;; ++variant) {
      bool possible = true;
      if (filter != nullptr) {
        const Probe& variant_probe = variant == 0 ? probe : suffixed_probes[variant - 1];
        // Skipping, the walk has already found the place to hold the first component.
        if (!skipping && filter->lacks_first(incdirs, position, variant_probe)) {
          possible = false;
        } else if (last != std::string::npos &&
                   filter->lacks_leaf(std::string_view(candidate).substr(0, last), variant_probe)) {
          possible = false;
        }
      }
      if (possible) {
        if (found(context, compiler, name, candidate, result)) return result;
        // Only a watched build pays the second look; with listings, only for a name its
        // directory holds.
        if (watch != nullptr && is_symbolic_link(candidate)) watch->add_link(candidate);
      }
      if (variant == suffixes) break;
      candidate.resize(length);
      candidate.append(compiler->suffixes[variant]);
      if (compiler->suffixes[variant].find('/') != std::string::npos) last = candidate.rfind('/');
    }
  }
  // A failed name is not remembered: a later search may find it in directories added since.
  return result;
}

// The path that name resolves to: from include_cache, else from the search, whose hit joins
// the cache. No path when no candidate exists.
Resolution cached_or_searched(Context& context, SearchListings& listings, const std::string& name) {
  if (auto cached = context.include_cache.find(name); cached != context.include_cache.end()) {
    Resolution result;
    result.path = &cached->second;
    return result;
  }
  return searched(context, listings, name);
}

}  // namespace

// Depth first, like a recursion over the includes, but over an explicit stack: a chain of
// first-time includes may be far deeper than the caller's thread stack allows.
FileInfo Context::scan_file(const std::string& path) {
  BuildScratch scratch;
  return scan_file(path, scratch);
}

FileInfo Context::scan_file(const std::string& path, BuildScratch& scratch) {
  auto [root_slot, inserted] = db.file_info.try_emplace(path);
  if (!inserted) return root_slot->second;

  // Within a build, a name met before needs neither the cache nor the database again: its
  // record went in when it was first met.
  ResolvedNames* const met = scratch.listings.in_build() ? &scratch.resolved_names : nullptr;
  std::vector<PendingFile> chain;
  chain.push_back(start_file(*this, root_slot->second, path, std::nullopt, scratch));
  if (met != nullptr) hash_names_ahead(scratch, *met, chain.back());
  for (;;) {
    PendingFile& file = chain.back();
    if (file.next < file.names.size()) {
      const std::uint64_t hash =
          met != nullptr ? scratch.name_hashes[file.hashes_at + file.next] : 0;
      const std::string& name = file.names[file.next++];
      if (met != nullptr) {
        // The next name's slot has had this name's time to arrive; its bytes go next.
        if (file.next < file.names.size()) {
          met->prefetch_bytes(scratch.name_hashes[file.hashes_at + file.next]);
        }
        if (const std::string_view known = met->find(name, hash); known.data() != nullptr) {
          file.record.includes.emplace_back(known);
          continue;
        }
      }
      Resolution resolution = cached_or_searched(*this, scratch.listings, name);
      const std::string* resolved = resolution.path;
      if (resolved == nullptr) {
        if (options.search_watch != nullptr)
          options.search_watch->add_unresolved(file.slot->name, name);
        continue;
      }
      auto [slot, fresh] = db.file_info.try_emplace(*resolved);
      // Within a build, a path already recorded had its directory added when it was first
      // met (a root's by the driver), so only a new one can grow the list.
      if (options.grow_incdirs && (fresh || !scratch.listings.in_build())) {
        add_incdir_if_absent(directory_of(*resolved));
      }
      if (met != nullptr) met->add(name, hash, *resolved);
      // Nothing reads the includer's record before its last name is done, so the path can
      // join its includes before the included file is scanned.
      file.record.includes.push_back(*resolved);
      if (fresh) {
        chain.push_back(start_file(*this, slot->second, slot->first, resolution.status, scratch));
        if (met != nullptr) hash_names_ahead(scratch, *met, chain.back());
      }
      continue;
    }
    if (met != nullptr) scratch.name_hashes.resize(file.hashes_at);
    recycle_names(scratch, file);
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
  SearchListings outside_a_build;
  const std::string* resolved = cached_or_searched(*this, outside_a_build, name).path;
  return resolved == nullptr ? std::string() : *resolved;
}

bool Context::read_source(const std::string& path, const std::optional<FileStatus>& status,
                          std::string& text) {
  try {
    if (read_file_after_stat(path, status, text)) return true;
  } catch (const std::bad_alloc&) {
    // A file too large for memory (a sparse file of many gigabytes, say) fails the build as
    // any other unreadable file does, but is named with its size and the reason.
    if (!options.name_oversized_files) throw;
    error.assign("Failed to read file: ").append(path);
    if (status) error.append(" (").append(std::to_string(status->size)).append(" bytes)");
    error.append(": not enough memory to hold it");
    return false;
  }
  error.assign("Failed to open file: ").append(path);
  return false;
}

}  // namespace hdlix
