#include "flow/edit_update.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "api/context.h"
#include "build/build_options.h"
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
  explicit NameScan(const Context& context) : options(context.options) {}

  // The include names of the file at path, read after the stat that gave status; false when
  // it cannot be read, which fails a build.
  bool names_of(const std::string& path, const FileStatus& status,
                std::vector<std::string>& names) {
    if (!read_file_after_stat(path, status, text)) return false;
    prepare_scanner(scanner, options);
    scanner.includes.clear();
    scanner.reset(std::move(text));
    scanner.run();
    names.swap(scanner.includes);
    text = std::move(scanner.text);
    return true;
  }

 private:
  const BuildOptions& options;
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

// Bytes of the earlier document to be written anew: offset and size in its text.
struct Patch {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::string bytes;
};

// Moves pos past the string that starts there, its quotes and escapes included, as the writer
// wrote it, and gives its text as written; false when no string starts at pos.
bool skip_string(std::string_view text, std::size_t& pos, std::string_view& written) {
  if (pos >= text.size() || text[pos] != '"') return false;
  std::size_t quote = pos;
  for (;;) {
    quote = text.find('"', quote + 1);
    if (quote == std::string_view::npos) return false;
    // The closing quote is the first one after an even run of backslashes.
    std::size_t backslashes = 0;
    while (text[quote - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) break;
  }
  written = text.substr(pos, quote + 1 - pos);
  pos = quote + 1;
  return true;
}

// Gives visit(name, time) every record of the library's part of a document, the roots' and
// file_info's, with its path as written (quoted and escaped) and its time as written: a file's
// time stands in both of its records when it is a root. False when the text is not in the
// writer's form.
template <typename Visit>
bool each_record_time(std::string_view text, Visit visit) {
  std::size_t pos = 0;
  // Compared in place: the literals are a few bytes, too short to be worth a call each.
  const auto take = [&](std::string_view literal) {
    if (text.size() - pos < literal.size()) return false;
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (text[pos + i] != literal[i]) return false;
    }
    pos += literal.size();
    return true;
  };
  const auto record = [&](std::string_view key) {
    std::string_view name;
    if (!take(json::name_opening) || !skip_string(text, pos, name) ||
        !take(json::timestamp_opening)) {
      return false;
    }
    const std::size_t start = pos;
    if (!ExactReader::read_time(text, pos)) return false;
    visit(key.data() == nullptr ? name : key, text.substr(start, pos - start));
    if (!take(json::includes_opening)) return false;
    if (pos < text.size() && text[pos] == '"') {
      std::string_view include;
      do {
        if (!skip_string(text, pos, include)) return false;
      } while (take(json::separator));
    }
    return take(json::record_closing);
  };
  if (!take(json::document_opening)) return false;
  if (pos < text.size() && text[pos] == '{') {
    do {
      if (!record({})) return false;
    } while (take(json::separator));
  }
  if (!take(json::file_info_opening)) return false;
  if (pos < text.size() && text[pos] == '"') {
    do {
      std::string_view key;
      if (!skip_string(text, pos, key) || !take(json::key_separator) || !record(key)) {
        return false;
      }
    } while (take(json::separator));
  }
  return take(json::document_closing.substr(0, 1)) && pos == text.size();
}

// The bytes of text from `from` to `to` with the patches that fall there applied; patches
// sorted by offset, none straddling the ends.
std::string patched(std::string_view text, std::size_t from, std::size_t to,
                    const std::vector<Patch>& patches) {
  std::string out;
  out.reserve(to - from + 16 * patches.size());
  std::size_t at = from;
  for (const Patch& patch : patches) {
    if (patch.offset < from || patch.offset >= to) continue;
    out.append(text.substr(at, patch.offset - at));
    out.append(patch.bytes);
    at = patch.offset + patch.size;
  }
  out.append(text.substr(at, to - at));
  return out;
}

}  // namespace

bool update_after_edits(std::string_view text, const FlowOptions& options, const timespec& started,
                        const OutputListing& outputs, const std::vector<std::string>& written_paths,
                        EditedDocument& out, StateRead* read) {
  out.changed_behind_its_time = false;
  // With design units the build also chooses its roots and sources from the names the units
  // use, which a file's include names alone do not tell.
  if (units_wanted(options)) return false;
  long long version = 0;
  StateRead own;
  if (read == nullptr || !read->whole) {
    read = &own;
    read->whole = read_build_state(text, own.state, version, &own.library_end, &own.walk,
                                   &own.scans) == StateReading::Whole;
  }
  BuildState& kept = read->state;
  const std::size_t library_end = read->library_end;
  const std::string_view walk = read->walk;
  const std::string_view scans_list = read->scans;
  if (!read->whole || walk.empty() || scans_list.empty() ||
      !options_change(kept.options, options).empty() || kept.own_names != outputs.own_names ||
      !search_change(kept).empty()) {
    return false;
  }
  std::vector<DirectoryState> directories;
  if (!directories_now(kept.directories, outputs, directories)) return false;
  std::vector<Identity> written;
  for (const std::string& path : written_paths) {
    if (const std::optional<FileStatus> status = file_status(path)) {
      written.push_back(Identity{status->device, status->inode});
    }
  }

  // The files the walk stats are the files the build scanned, met in the same order, so the
  // kept scans are read beside the walk; any other order leaves it to the full build.
  const auto offset_of = [&text](std::string_view part) {
    return static_cast<std::size_t>(part.data() - text.data());
  };
  const double earlier_started = seconds_of(kept.started);
  KeptScanReader scans(scans_list);
  Context context;
  std::optional<NameScan> scan;
  std::vector<std::string> names;
  std::string names_text;
  std::vector<Patch> patches;
  // Each re-read file's scan with its place among the scans, and its time by its path as the
  // document writes it.
  std::vector<std::pair<std::size_t, ScanRecord>> fresh_scans;
  std::vector<std::pair<std::string, std::string>> new_times;
  std::vector<std::string> reread;
  std::size_t index = 0;
  std::string path_buffer;
  KeptRecords list_reader;
  const bool whole =
      list_reader.each_in_list(walk, [&](std::string_view path_view, std::string_view time) {
        KeptScanText kept_scan;
        if (!scans.next(kept_scan) || kept_scan.path != path_view) return false;
        const std::size_t place = index++;
        // One buffer for every path: most are short lived and alike in length.
        std::string& path = path_buffer;
        path.assign(path_view);
        const std::optional<FileStatus> status =
            path.find('\0') == std::string::npos ? file_status(path) : std::nullopt;
        if (!status) return false;
        if (std::find(written.begin(), written.end(), Identity{status->device, status->inode}) !=
            written.end()) {
          return false;
        }
        const ScanRecord as_kept{
            {}, kept_scan.mtime_bits, kept_scan.device, kept_scan.inode, kept_scan.ctime_ns, {}};
        // Trusted exactly as the full build's own keeper would trust it.
        if (status->regular && still_as_scanned(as_kept, *status, earlier_started) &&
            same_recorded_time(status->mtime, time)) {
          return true;
        }
        if (!scan) {
          set_up_context(options, context);
          scan.emplace(context);
        }
        if (!scan->names_of(path, *status, names)) return false;
        names_text.clear();
        json::append_string_list(names_text, names);
        if (names_text != kept_scan.names) return false;
        ScanRecord fresh = scan_record_of(path, *status);
        if (changed_behind_its_time(as_kept, fresh)) out.changed_behind_its_time = true;
        std::string numbers;
        append_scan_numbers(numbers, fresh);
        patches.push_back(Patch{offset_of(kept_scan.numbers), kept_scan.numbers.size(), numbers});
        fresh.names = names;
        fresh_scans.emplace_back(place, std::move(fresh));
        std::string new_time;
        json::append_timestamp(new_time, status->mtime);
        patches.push_back(Patch{offset_of(time), time.size(), new_time});
        std::string written_path;
        json::append_quoted(written_path, path);
        new_times.emplace_back(std::move(written_path), std::move(new_time));
        reread.push_back(path);
        return true;
      });
  if (!whole || !scans.done()) return false;
  if (!reread.empty()) {
    const bool records_read = each_record_time(
        text.substr(0, library_end), [&](std::string_view path, std::string_view time) {
          for (const auto& [written_path, new_time] : new_times) {
            if (written_path == path) {
              patches.push_back(Patch{offset_of(time), time.size(), new_time});
            }
          }
        });
    if (!records_read) return false;
  }
  const std::string_view started_text = state_started_text(text, library_end);
  if (started_text.empty()) return false;
  std::string new_started;
  append_state_time(new_started, started);
  patches.push_back(Patch{offset_of(started_text), started_text.size(), new_started});
  std::sort(patches.begin(), patches.end(),
            [](const Patch& a, const Patch& b) { return a.offset < b.offset; });

  BuildState& state = out.state;
  state.started = started;
  state.options = options;
  state.directories = std::move(directories);
  state.links = std::move(kept.links);
  state.unresolved = std::move(kept.unresolved);
  state.own_names = outputs.own_names;
  out.reread = std::move(reread);
  const bool listed = std::any_of(state.directories.begin(), state.directories.end(),
                                  [](const DirectoryState& dir) { return !dir.listing.empty(); });
  if (!listed) {
    // Every other byte of the state is what the full build writes: the same options, outputs,
    // directories, links, names found nowhere and, for the files not read again, scans.
    out.text = patched(text, 0, text.size(), patches);
    take_digest_again(out.text);
    return true;
  }
  // A directory the outputs go into is kept with the times a stat after the build gives, so
  // the state is written anew, its scans read whole.
  BuildState with_scans;
  if (read_build_state_with_scans(text, with_scans, version) != StateReading::Whole) return false;
  for (auto& [place, fresh] : fresh_scans) {
    if (place >= with_scans.scans.size() || with_scans.scans[place].path != fresh.path) {
      return false;
    }
    with_scans.scans[place] = std::move(fresh);
  }
  state.scans = std::move(with_scans.scans);
  std::string library_document = patched(text, 0, library_end, patches);
  library_document += '}';
  out.text = write_document_with_state(
      library_document, state,
      patched(text, offset_of(walk), offset_of(walk) + walk.size(), patches));
  return true;
}

}  // namespace hdlix::flow
