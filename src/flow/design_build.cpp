#include "flow/design_build.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "api/context.h"
#include "build/file_system.h"
#include "build/paths.h"
#include "build/search_watch.h"
#include "db/file_info.h"
#include "flow/unit_readers.h"

namespace hdlix::flow {
namespace {

void add_once(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// The last of names' entries that is name with one of extensions and a regular file, as
// dir/entry into path; false when there is none.
bool last_listed(const DirectoryNames& names, const std::string& dir, const std::string& name,
                 const std::vector<std::string>& extensions, std::string& path) {
  for (auto at = names.offsets.rbegin(); at != names.offsets.rend(); ++at) {
    const std::string_view entry(names.bytes.c_str() + *at);
    if (!entry.starts_with(name)) continue;
    const std::string_view extension = entry.substr(name.size());
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
    path.assign(dir).append(1, '/').append(entry);
    const std::optional<FileStatus> status = file_status(path);
    if (status && status->regular) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> library_extensions(const FlowOptions& options) {
  // As the compilers were seen to search: Verilator tries the bare name, then .v and .sv;
  // Icarus only .v (and, in a directory holding more than one, not by this order: see
  // search_library). Without a compiler both of Verilator's suffixes are tried, so that neither
  // compiler's file is missed. The +libext+ ones come after the defaults, which they extend.
  std::vector<std::string> extensions;
  switch (options.compiler) {
    case Compiler::Verilator:
      extensions = {"", ".v", ".sv"};
      break;
    case Compiler::Icarus:
      extensions = {".v"};
      break;
    case Compiler::None:
      extensions = {".v", ".sv"};
      break;
  }
  for (const std::string& extension : options.library_extensions) add_once(extensions, extension);
  return extensions;
}

bool DesignBuild::run(const FlowOptions& options, Context& context, SearchWatch* watch) {
  // A directory opens and reads as an empty file, so -v DIR (meant as -y DIR) would pass as
  // a library holding nothing; both compilers refuse it.
  for (const std::string& file : options.library_files) {
    if (is_directory(file)) {
      error = "-v '" + file + "' is a directory, not a library file (a directory is -y DIR)";
      return false;
    }
  }
  sources = options.roots;
  // A -v file is read like a source whose units are there to be found; it stays whether a
  // source uses it or not, unless tops trim it away.
  for (const std::string& file : options.library_files) add_once(sources, file);
  found.clear();
  searched_dirs.clear();
  tried.clear();
  const auto build_sources = [&]() {
    context = Context{};
    if (watch != nullptr) *watch = SearchWatch{};
    FlowOptions these = options;
    these.roots = sources;
    set_up_context(these, context);
    context.options.search_watch = watch;
    units.clear();
    read_empty.clear();
    UnitReaders readers(unit_workers_for_build());
    context.options.code_reader = [this, &readers](const std::string& path, std::string_view text,
                                                   const CodeSpans& spans) {
      readers.read(path, text, spans);
      if (text.empty()) read_empty.push_back(path);
    };
    const bool built = context.build() == 0;
    context.options.code_reader = nullptr;
    readers.finish(units);
    if (!built) error = context.error;
    if (watch != nullptr) {
      for (const std::string& dir : searched_dirs) watch->add_directory(dir);
    }
    return built;
  };
  for (;;) {
    if (!build_sources()) return false;
    collect(context);
    if (!search_library(options, watch)) break;
  }
  if (options.tops.empty()) return true;
  const std::vector<std::string> all = sources;
  if (!keep_needed(options.tops)) return false;
  if (sources.size() == all.size()) return true;
  if (!build_sources()) return false;
  collect(context);
  if (!record_dropped) return true;
  // The sources left out are recorded, though no root reaches them: the depfile names only
  // what the tops need, but an edit of one that comes to declare a unit the tops use must
  // still rebuild the document.
  for (const std::string& path : all) {
    if (context.db.file_info.contains(path)) continue;
    context.add_incdir_if_absent(directory_of(path));
    context.scan_file(path);
    if (!context.error.empty()) {
      error = context.error;
      return false;
    }
  }
  return true;
}

void DesignBuild::collect(const Context& context) {
  source_units.assign(sources.size(), SourceUnits{});
  declared_by.clear();
  // Files by number, so that the walk of each source over what it includes marks visits in a
  // vector: a header below a thousand sources is met a thousand times.
  const auto& records = context.db.file_info;
  std::unordered_map<std::string_view, std::uint32_t> file_ids;
  file_ids.reserve(records.size());
  std::vector<const FileInfo*> files;
  files.reserve(records.size());
  for (const auto& [path, record] : records) {
    file_ids.emplace(path, static_cast<std::uint32_t>(files.size()));
    files.push_back(&record);
  }
  // What each file includes, as one array cut by first[id]: the walks below touch it once per
  // source per file reached, so it is kept dense rather than a vector per file.
  std::vector<std::uint32_t> first(files.size() + 1, 0);
  std::vector<std::uint32_t> below;
  for (std::size_t id = 0; id < files.size(); ++id) {
    for (const std::string& included : files[id]->includes) {
      if (const auto at = file_ids.find(included); at != file_ids.end()) {
        below.push_back(at->second);
      }
    }
    first[id + 1] = static_cast<std::uint32_t>(below.size());
  }
  // Every name numbered once, and each file's lists as numbers in the order the walk adds
  // them, all files' in three dense arrays, so that a source's walk tells a name met before
  // by a stamp rather than by a hash and a compare, and reads no scattered list.
  struct Ranges {
    std::uint32_t declared = 0;
    std::uint32_t packages = 0;
    std::uint32_t instances = 0;
  };
  std::unordered_map<std::string_view, std::uint32_t> name_ids;
  std::vector<const std::string*> names;
  const auto number = [&](const std::string& name) {
    const auto [at, added] = name_ids.try_emplace(name, static_cast<std::uint32_t>(names.size()));
    if (added) names.push_back(&name);
    return at->second;
  };
  std::vector<const FileUnits*> read(files.size(), nullptr);
  for (const auto& [path, found_units] : units) {
    if (const auto at = file_ids.find(path); at != file_ids.end()) read[at->second] = &found_units;
  }
  // File id's lists run from ranges[id] to ranges[id + 1].
  std::vector<Ranges> ranges(files.size() + 1);
  std::vector<std::pair<std::uint32_t, UnitKind>> declared_names;
  std::vector<std::uint32_t> package_names;
  std::vector<std::uint32_t> instance_names;
  for (std::size_t id = 0; id < files.size(); ++id) {
    if (const FileUnits* file = read[id]; file != nullptr) {
      for (const DeclaredUnit& unit : file->declared) {
        declared_names.emplace_back(number(unit.name), unit.kind);
      }
      for (const auto* list : {&file->packages, &file->macro_packages}) {
        for (const std::string& name : *list) package_names.push_back(number(name));
      }
      for (const auto* list : {&file->instances, &file->macro_instances}) {
        for (const std::string& name : *list) instance_names.push_back(number(name));
      }
    }
    ranges[id + 1] = {static_cast<std::uint32_t>(declared_names.size()),
                      static_cast<std::uint32_t>(package_names.size()),
                      static_cast<std::uint32_t>(instance_names.size())};
  }
  std::vector<std::uint32_t> visited(files.size(), 0);
  // Per name, the last source that added it to each list.
  std::vector<std::uint32_t> in_declared(names.size(), 0);
  std::vector<std::uint32_t> in_packages_declared(names.size(), 0);
  std::vector<std::uint32_t> in_packages(names.size(), 0);
  std::vector<std::uint32_t> in_references(names.size(), 0);
  std::uint32_t stamp = 0;
  std::vector<std::uint32_t> stack;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SourceUnits& out = source_units[i];
    const auto root = file_ids.find(sources[i]);
    if (root == file_ids.end()) continue;
    ++stamp;
    stack.assign(1, root->second);
    visited[root->second] = stamp;
    const auto add = [&](std::vector<std::uint32_t>& in, std::vector<std::string>& list,
                         std::uint32_t name) {
      if (in[name] == stamp) return;
      in[name] = stamp;
      list.push_back(*names[name]);
    };
    while (!stack.empty()) {
      const std::uint32_t id = stack.back();
      stack.pop_back();
      const Ranges& from = ranges[id];
      const Ranges& to = ranges[id + 1];
      for (std::uint32_t k = from.declared; k != to.declared; ++k) {
        const auto [name, kind] = declared_names[k];
        add(in_declared, out.declared, name);
        if (kind == UnitKind::Package) add(in_packages_declared, out.packages_declared, name);
      }
      for (std::uint32_t k = from.packages; k != to.packages; ++k) {
        add(in_packages, out.packages, package_names[k]);
        add(in_references, out.references, package_names[k]);
      }
      for (std::uint32_t k = from.instances; k != to.instances; ++k) {
        add(in_references, out.references, instance_names[k]);
      }
      for (std::uint32_t k = first[id]; k != first[id + 1]; ++k) {
        const std::uint32_t next = below[k];
        if (visited[next] != stamp) {
          visited[next] = stamp;
          stack.push_back(next);
        }
      }
    }
    for (const std::string& name : out.declared) declared_by.try_emplace(name, i);
  }
}

bool DesignBuild::search_library(const FlowOptions& options, SearchWatch* watch) {
  std::vector<std::string> dirs = options.library_dirs;
  // Verilator looks for a module's file in its include directories too.
  if (options.compiler == Compiler::Verilator) {
    for (const std::string& dir : options.incdirs) add_once(dirs, dir);
  }
  if (dirs.empty()) return false;
  const std::vector<std::string> extensions = library_extensions(options);
  bool any = false;
  std::string candidate;
  struct Listing {
    bool exact = false;
    DirectoryNames names;
  };
  std::unordered_map<std::string, Listing> listings;
  for (const SourceUnits& file_units : source_units) {
    for (const std::string& name : file_units.references) {
      if (declared_by.contains(name) || !tried.insert(name).second) continue;
      bool hit = false;
      for (const std::string& dir : dirs) {
        // A file created here later could shadow what a later directory gave, or resolve a
        // name found nowhere: the directory is watched whether or not it held the name.
        if (std::find(searched_dirs.begin(), searched_dirs.end(), dir) == searched_dirs.end()) {
          searched_dirs.push_back(dir);
          if (watch != nullptr) watch->add_directory(dir);
        }
        const auto take = [&]() {
          if (std::find(sources.begin(), sources.end(), candidate) == sources.end()) {
            sources.push_back(candidate);
            found.push_back(candidate);
            any = true;
          }
          hit = true;
        };
        if (options.compiler == Compiler::Icarus) {
          // Icarus reads a directory's names once and keeps, of the files named for a module,
          // the one listed last, whatever the order of the extensions.
          auto [listing, added] = listings.try_emplace(dir);
          if (added) listing->second.exact = list_directory_exactly(dir, listing->second.names);
          if (listing->second.exact) {
            if (last_listed(listing->second.names, dir, name, extensions, candidate)) take();
            if (hit) break;
            continue;
          }
        }
        for (const std::string& extension : extensions) {
          candidate.assign(dir).append(1, '/').append(name).append(extension);
          const std::optional<FileStatus> status = file_status(candidate);
          if (!status || !status->regular) continue;
          take();
          break;
        }
        if (hit) break;
      }
    }
  }
  return any;
}

bool DesignBuild::keep_needed(const std::vector<std::string>& tops) {
  std::vector<bool> keep(sources.size(), false);
  std::vector<std::size_t> queue;
  for (const std::string& top : tops) {
    const auto at = declared_by.find(top);
    if (at == declared_by.end()) {
      error = "no source declares the top unit '" + top + "'";
      return false;
    }
    if (!keep[at->second]) {
      keep[at->second] = true;
      queue.push_back(at->second);
    }
  }
  while (!queue.empty()) {
    const std::size_t i = queue.back();
    queue.pop_back();
    for (const std::string& name : source_units[i].references) {
      const auto at = declared_by.find(name);
      if (at == declared_by.end() || keep[at->second]) continue;
      keep[at->second] = true;
      queue.push_back(at->second);
    }
  }
  std::vector<std::string> kept;
  std::vector<SourceUnits> kept_units;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!keep[i]) continue;
    kept.push_back(sources[i]);
    kept_units.push_back(source_units[i]);
  }
  std::erase_if(found, [&](const std::string& path) {
    return std::find(kept.begin(), kept.end(), path) == kept.end();
  });
  sources = std::move(kept);
  source_units = std::move(kept_units);
  declared_by.clear();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    for (const std::string& name : source_units[i].declared) declared_by.try_emplace(name, i);
  }
  return true;
}

bool DesignBuild::order(std::vector<std::string>& out) {
  const std::size_t count = sources.size();
  // A file given twice would be read twice, and both compilers refuse a unit declared twice:
  // it goes where it first could, and its repeats count as placed already.
  std::vector<bool> placed(count, false);
  std::size_t repeats = 0;
  {
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen.insert(sources[i]).second) {
        placed[i] = true;
        ++repeats;
      }
    }
  }
  std::unordered_map<std::string, std::size_t> package_by;
  for (std::size_t i = 0; i < count; ++i) {
    if (placed[i]) continue;
    for (const std::string& name : source_units[i].packages_declared)
      package_by.try_emplace(name, i);
  }
  // needs[i]: the sources that must come before i, with the package that asks for it.
  std::vector<std::vector<std::pair<std::size_t, std::string>>> needs(count);
  std::vector<std::vector<std::size_t>> needed_by(count);
  std::vector<std::size_t> waiting(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    if (placed[i]) continue;
    for (const std::string& name : source_units[i].packages) {
      const auto at = package_by.find(name);
      if (at == package_by.end() || at->second == i) continue;
      const std::size_t j = at->second;
      if (std::any_of(needs[i].begin(), needs[i].end(),
                      [j](const auto& need) { return need.first == j; })) {
        continue;
      }
      needs[i].emplace_back(j, name);
      needed_by[j].push_back(i);
      ++waiting[i];
    }
  }
  // Always the earliest source that is free to go: the given order wherever packages allow.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < count; ++i) {
    if (!placed[i] && waiting[i] == 0) ready.push(i);
  }
  out.clear();
  while (!ready.empty()) {
    const std::size_t i = ready.top();
    ready.pop();
    placed[i] = true;
    out.push_back(sources[i]);
    for (const std::size_t user : needed_by[i]) {
      if (--waiting[user] == 0) ready.push(user);
    }
  }
  if (out.size() + repeats == count) return true;
  // Every source left waits on another one left, so following first needs must come back
  // round; the walk from the first source left finds the cycle it ends in.
  std::size_t at = 0;
  while (placed[at]) ++at;
  std::vector<std::size_t> path;
  std::vector<std::size_t> step_of(count, count);
  while (step_of[at] == count) {
    step_of[at] = path.size();
    path.push_back(at);
    for (const auto& [j, name] : needs[at]) {
      if (!placed[j]) {
        at = j;
        break;
      }
    }
  }
  error = "package cycle: " + sources[at];
  for (std::size_t k = step_of[at]; k < path.size(); ++k) {
    const std::size_t from = path[k];
    const std::size_t to = k + 1 < path.size() ? path[k + 1] : at;
    for (const auto& [j, name] : needs[from]) {
      if (j == to) {
        error += " uses " + name + " from " + sources[to];
        break;
      }
    }
    if (k + 1 < path.size()) error += ", which";
  }
  out.clear();
  return false;
}

}  // namespace hdlix::flow
