#include "flow/edit_update.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

#include "api/context.h"
#include "build/file_system.h"
#include "db/exact_reader.h"
#include "db/json_format.h"
#include "flow/directory_watch.h"
#include "flow/kept_records.h"
#include "flow/kept_scans.h"
#include "flow/update_decision.h"
#include "scanner/scanner.h"

namespace hdlix::flow {
namespace {

struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// Scans one file as the build's own scan of it would, with the build's predefined macros,
// all-branches setting and language rules.
class NameScan {
 public:
  explicit NameScan(const Context& context) : options(context.options) {
    if (options.language_rules.includes_in_macros) {
      options.predefined_macros.for_each([this](std::string_view, std::string_view body) {
        if (body.find("`include") != std::string_view::npos) ++including_macros;
      });
    }
  }

  // The include names of the file at path, read after the stat that gave status; false when
  // it cannot be read, which fails a build.
  bool names_of(const std::string& path, const FileStatus& status,
                std::vector<std::string>& names) {
    if (!read_file_after_stat(path, status, text)) return false;
    scanner.macros.clear();
    if (!options.predefined_macros.empty()) scanner.macros.stand_over(&options.predefined_macros);
    scanner.all_branches = options.all_branches;
    scanner.language = options.language_rules;
    scanner.including_macros = including_macros;
    scanner.includes.clear();
    scanner.reset(std::move(text));
    scanner.run();
    names.swap(scanner.includes);
    text = std::move(scanner.text);
    return true;
  }

 private:
  const BuildOptions& options;
  std::uint32_t including_macros = 0;
  Scanner scanner;
  std::string text;
};

// The directories a build writing outputs would keep: a present one that is one of the
// outputs' directories keeps its listing and the times a stat after the build gives (the
// earlier call's writes moved them); every other stands as the earlier build kept it, which
// search_change found it still to be. False when an output's directory is not the one it
// was, so that covering, which skips listed directories, could come out otherwise.
bool directories_now(const std::vector<DirectoryState>& kept, const OutputListing& outputs,
                     std::vector<DirectoryState>& now) {
  now.clear();
  now.reserve(kept.size());
  for (const DirectoryState& dir : kept) {
    const DirectoryState* listed = nullptr;
    for (const DirectoryState& output : outputs.listed) {
      if (dir.present && output.present && output.device == dir.device &&
          output.inode == dir.inode) {
        listed = &output;
      }
    }
    if ((listed != nullptr) != !dir.listing.empty()) return false;
    if (listed == nullptr) {
      now.push_back(dir);
      continue;
    }
    DirectoryState fresh = stat_directory(dir.path);
    if (!fresh.present || fresh.device != dir.device || fresh.inode != dir.inode) return false;
    fresh.listing = listed->listing;
    now.push_back(std::move(fresh));
  }
  return true;
}

// A time in the document to be written anew.
struct TimePatch {
  std::size_t offset = 0;
  std::size_t size = 0;
  const std::string* time = nullptr;
};

// Gives visit(name, time) each root record's name and its time as the text gives it, in order:
// the roots' records repeat their files' times. False when the roots are not in the writer's
// form.
template <typename Visit>
bool each_root_time(std::string_view text, Visit visit) {
  std::size_t pos = 0;
  std::deque<std::string> decoded;
  if (!ExactReader::take_literal(text, pos, json::document_opening)) return false;
  if (pos >= text.size() || text[pos] != '{') return true;
  do {
    std::string_view name;
    if (!ExactReader::take_literal(text, pos, json::name_opening) ||
        !ExactReader::read_string(text, pos, name, decoded) ||
        !ExactReader::take_literal(text, pos, json::timestamp_opening)) {
      return false;
    }
    const std::size_t start = pos;
    if (!ExactReader::read_time(text, pos) ||
        !ExactReader::take_literal(text, pos, json::includes_opening)) {
      return false;
    }
    visit(name, text.substr(start, pos - json::includes_opening.size() - start));
    if (pos < text.size() && text[pos] == '"') {
      do {
        std::string_view include;
        if (!ExactReader::read_string(text, pos, include, decoded)) return false;
      } while (ExactReader::take_literal(text, pos, json::separator));
    }
    if (!ExactReader::take_literal(text, pos, json::record_closing)) return false;
  } while (ExactReader::take_literal(text, pos, json::separator));
  return true;
}

// The library's part of text with its patches applied and the library's closing brace after.
std::string patched_document(std::string_view library_part, std::vector<TimePatch>& patches) {
  std::sort(patches.begin(), patches.end(),
            [](const TimePatch& a, const TimePatch& b) { return a.offset < b.offset; });
  std::string out;
  out.reserve(library_part.size() + 1 + 16 * patches.size());
  std::size_t from = 0;
  for (const TimePatch& patch : patches) {
    out.append(library_part.substr(from, patch.offset - from));
    out.append(*patch.time);
    from = patch.offset + patch.size;
  }
  out.append(library_part.substr(from));
  out += '}';
  return out;
}

}  // namespace

bool update_after_edits(std::string_view text, const FlowOptions& options, const timespec& started,
                        const OutputListing& outputs, const std::vector<std::string>& identities,
                        EditedDocument& out) {
  // With design units the build also chooses its roots and sources from the names the units
  // use, which a file's include names alone do not tell.
  if (units_wanted(options)) return false;
  BuildState kept;
  long long version = 0;
  std::size_t library_end = 0;
  std::string_view walk;
  if (read_build_state_with_scans(text, kept, version, &library_end, &walk) !=
          StateReading::Whole ||
      walk.empty() || kept.scans.empty() || !options_change(kept.options, options).empty() ||
      kept.own_names != outputs.own_names || !search_change(kept).empty()) {
    return false;
  }
  std::vector<DirectoryState> directories;
  if (!directories_now(kept.directories, outputs, directories)) return false;
  std::vector<Identity> written;
  for (const std::string& path : identities) {
    if (const std::optional<FileStatus> status = file_status(path)) {
      written.push_back(Identity{status->device, status->inode});
    }
  }

  // Trusted exactly as the full build's own keeper would trust them.
  ScanKeeper keeper;
  const std::size_t scan_count = kept.scans.size();
  keeper.recall_from(std::move(kept.scans), seconds_of(kept.started));
  Context context;
  std::optional<NameScan> scan;
  std::vector<std::string> names;
  std::vector<std::string> reread;
  std::vector<std::string> new_times;
  std::size_t walked = 0;
  const std::string_view library_part = text.substr(0, library_end);
  KeptRecords list_reader;
  const bool whole =
      list_reader.each_in_list(walk, [&](std::string_view path_view, std::string_view time) {
        ++walked;
        const std::string path(path_view);
        const std::optional<FileStatus> status =
            path.find('\0') == std::string::npos ? file_status(path) : std::nullopt;
        if (!status) return false;
        if (std::find(written.begin(), written.end(), Identity{status->device, status->inode}) !=
            written.end()) {
          return false;
        }
        if (status->regular && keeper.would_recall(path, *status) != nullptr &&
            same_recorded_time(status->mtime, time)) {
          return true;
        }
        ScanRecord* record = keeper.earlier_scan(path);
        if (record == nullptr) return false;
        if (!scan) {
          set_up_context(options, context);
          scan.emplace(context);
        }
        if (!scan->names_of(path, *status, names) || names != record->names) return false;
        const ScanRecord fresh = scan_record_of(path, *status);
        record->mtime_bits = fresh.mtime_bits;
        record->device = fresh.device;
        record->inode = fresh.inode;
        record->ctime_ns = fresh.ctime_ns;
        std::string written_time;
        json::append_timestamp(written_time, status->mtime);
        new_times.push_back(std::move(written_time));
        reread.push_back(path);
        return true;
      });
  // Every kept scan met once: the walk reaches each file once, and each has its scan.
  if (!whole || walked != scan_count) return false;

  std::string library_document;
  if (reread.empty()) {
    library_document.assign(library_part).push_back('}');
  } else {
    KeptRecords records;
    if (!records.read(library_part)) return false;
    std::vector<TimePatch> patches;
    std::unordered_map<std::string_view, std::size_t> reread_index;
    const auto patch = [&](std::string_view time, std::size_t which) {
      patches.push_back(TimePatch{static_cast<std::size_t>(time.data() - library_part.data()),
                                  time.size(), &new_times[which]});
    };
    for (std::size_t i = 0; i < reread.size(); ++i) {
      const std::string_view time = records.recorded_time(reread[i]);
      if (time.empty()) return false;
      patch(time, i);
      reread_index.emplace(reread[i], i);
    }
    const bool roots_read =
        each_root_time(library_part, [&](std::string_view name, std::string_view time) {
          if (const auto it = reread_index.find(name); it != reread_index.end())
            patch(time, it->second);
        });
    if (!roots_read) return false;
    library_document = patched_document(library_part, patches);
  }

  BuildState& state = out.state;
  state.started = started;
  state.options = options;
  state.directories = std::move(directories);
  state.links = std::move(kept.links);
  state.unresolved = std::move(kept.unresolved);
  state.own_names = outputs.own_names;
  state.scans = std::move(keeper.earlier_scans());
  out.text = write_document_with_state(library_document, state);
  out.reread = std::move(reread);
  return true;
}

}  // namespace hdlix::flow
