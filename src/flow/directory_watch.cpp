#include "flow/directory_watch.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "build/file_system.h"
#include "build/search_watch.h"
#include "flow/byte_digest.h"
#include "flow/clock_rules.h"

namespace hdlix::flow {
namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The path of the directory that holds the last component of path, as the system reads it.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Marks each absent directory whose appearance another kept directory's time would show.
// Absent directories share their ancestors (one folder probed in every include directory),
// so each path is stat'ed once: a kept directory's presence is the one just captured with
// its time, and an entry found missing was missing after every ancestor's time was taken,
// which is all that covering needs.
void cover_absent_directories(std::vector<DirectoryState>& directories) {
  std::unordered_set<std::string_view> timed;
  std::unordered_map<std::string, bool> present;
  for (const DirectoryState& dir : directories) {
    if (dir.present && dir.listing.empty()) timed.insert(dir.path);
    present.emplace(dir.path, dir.present);
  }
  const auto is_present = [&present](const std::string& path) {
    const auto [known, fresh] = present.try_emplace(path, false);
    if (fresh) known->second = stat_directory(path).present;
    return known->second;
  };
  std::unordered_map<std::string, bool> missing;
  const auto is_missing = [&missing](const std::string& path) {
    const auto [known, fresh] = missing.try_emplace(path, false);
    if (fresh) known->second = has_no_entry(path);
    return known->second;
  };
  for (DirectoryState& dir : directories) {
    if (dir.present || dir.path.empty() || dir.path.back() == '/') continue;
    // Up to the nearest ancestor that exists; its entry on the way must be missing outright.
    std::string entry = dir.path;
    std::string ancestor = parent_of(entry);
    while (ancestor != entry && !is_present(ancestor)) {
      entry = ancestor;
      ancestor = parent_of(entry);
      if (entry == "/" || entry == ".") break;
    }
    dir.covered = timed.count(ancestor) != 0 && entry != ancestor && is_missing(entry);
  }
}

}  // namespace

bool is_own_temporary(std::string_view name) {
  constexpr std::size_t random_bytes = 6;
  const std::size_t infix = name.rfind(own_temporary_infix);
  return !name.empty() && name[0] == '.' && infix != std::string_view::npos &&
         name.size() == infix + own_temporary_infix.size() + random_bytes;
}

DirectoryState list_directory(const std::string& path, const std::vector<std::string>& own_names) {
  DirectoryState state = stat_directory(path);
  if (!state.present) return state;
  std::vector<std::string> names;
  std::vector<std::uint64_t> inodes;
  list_entry_names(path, names, &inodes);
  // Each name with its inode: a file replaced by rename keeps its name, and its new one may
  // carry the old one's time, but it is another inode. The directory's own time is no help
  // here, since the outputs written into it move it.
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  entries.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (is_own_temporary(names[i]) ||
        std::find(own_names.begin(), own_names.end(), names[i]) != own_names.end()) {
      continue;
    }
    entries.emplace_back(std::move(names[i]), inodes[i]);
  }
  std::sort(entries.begin(), entries.end());
  std::string joined;
  // A 0 byte cannot be part of a name, so it keeps the names and numbers apart.
  for (const auto& [name, inode] : entries) {
    joined.append(name).push_back('\0');
    joined.append(std::to_string(inode)).push_back('\0');
  }
  state.listing = hex_of(digest_of(joined));
  return state;
}

DirectoryState stat_directory(const std::string& path) {
  DirectoryState state;
  state.path = path;
  if (const std::optional<EntryTimes> times = entry_times(path); times && times->directory) {
    state.present = true;
    state.device = times->device;
    state.inode = times->inode;
    state.mtime = times->mtime;
    state.ctime = times->ctime;
  }
  return state;
}

BuildState capture_build_state(const FlowOptions& options, const SearchWatch& watch,
                               timespec started, const std::vector<DirectoryState>& listed,
                               const std::vector<std::string>& own_names,
                               const std::vector<std::string>& files_read) {
  BuildState state;
  state.started = started;
  state.options = options;
  state.own_names = own_names;
  state.directories.reserve(watch.directories.size() + options.roots.size());
  std::unordered_set<std::string> kept_paths;
  const auto keep = [&](const std::string& dir) {
    if (!kept_paths.insert(dir).second) return;
    DirectoryState now = stat_directory(dir);
    for (const DirectoryState& before : listed) {
      if (now.present && before.present && now.device == before.device &&
          now.inode == before.inode) {
        now.listing = before.listing;
      }
    }
    state.directories.push_back(std::move(now));
  };
  for (const std::string& dir : watch.directories) keep(dir);
  // A source given by name is read without a search, so its directory is watched only when a
  // search happens to ask it. Watched always, a source replaced by rename, or a link to it or
  // to its directory switched, moves that directory even when the new file carries the old
  // one's time and size.
  for (const std::string& root : options.roots) keep(parent_of(root));
  for (const std::string& file : options.library_files) keep(parent_of(file));
  // A file read through a link is the target's: replaced there by rename, or a link further
  // along switched, it moves only the directory that holds that target or link, which no
  // search asks. Each directory the chain passes through is kept, as the system joins it.
  constexpr int most_links = 40;
  for (const std::string& file : files_read) {
    std::string at = file;
    for (int hop = 0; hop < most_links; ++hop) {
      const std::optional<std::string> target = symbolic_link_target(at);
      if (!target || target->empty()) break;
      at = (*target)[0] == '/' ? *target : parent_of(at) + "/" + *target;
      keep(parent_of(at));
    }
  }
  cover_absent_directories(state.directories);
  state.links = watch.links;
  state.unresolved = watch.unresolved;
  return state;
}

std::string directory_change(const DirectoryState& kept, const BuildState& state,
                             std::string& status_change) {
  const KeptDirectory view{kept.path,  kept.present, kept.covered, kept.device,
                           kept.inode, kept.mtime,   kept.ctime,   kept.listing};
  return directory_change(view, state, status_change);
}

std::string directory_change(const KeptDirectory& kept, const BuildState& state,
                             std::string& status_change) {
  const timespec& started = state.started;
  const std::string path(kept.path);
  const DirectoryState now =
      kept.listing.empty() ? stat_directory(path) : list_directory(path, state.own_names);
  // Named only once something changed: an unchanged directory, the usual one, costs nothing.
  const auto name = [&path](std::string_view what) {
    return "directory " + quoted(path) + std::string(what);
  };
  if (kept.present != now.present) return name(now.present ? " appeared" : " is gone");
  if (!kept.present) return {};
  if (kept.device != now.device || kept.inode != now.inode) {
    return name(" is another directory now");
  }
  // The listing was taken before the build started, so it needs no margin.
  if (!kept.listing.empty()) return kept.listing == now.listing ? std::string() : name(" changed");
  if (kept.mtime.tv_sec != now.mtime.tv_sec || kept.mtime.tv_nsec != now.mtime.tv_nsec) {
    return name(" changed");
  }
  // Compared without the margin the time gets: a tree dated (which moves the status time) just
  // before a build would never be trusted, and a chmod during the build itself is not sought.
  if (status_change.empty() &&
      (kept.ctime.tv_sec != now.ctime.tv_sec || kept.ctime.tv_nsec != now.ctime.tv_nsec)) {
    status_change = name(" changed its permissions, owner or attributes");
  }
  if (!clearly_before(now.mtime, started)) {
    return name(" was modified too close to the build's start to be trusted");
  }
  return {};
}

}  // namespace hdlix::flow
