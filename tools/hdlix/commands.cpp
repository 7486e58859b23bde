#include "hdlix/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/context.h"
#include "build/search_watch.h"
#include "db/json_format.h"
#include "db/json_writer.h"
#include "flow/build_state.h"
#include "flow/design_build.h"
#include "flow/directory_watch.h"
#include "flow/edit_update.h"
#include "flow/flow_options.h"
#include "flow/parallel_scans.h"
#include "flow/update_decision.h"
#include "hdlix/dependency_views.h"
#include "hdlix/file_io.h"
#include "hdlix/make_depfile.h"
#include "hdlix/output_guard.h"

namespace hdlix::cli {
namespace {

using flow::BuildState;
using flow::FlowOptions;

// One build on a fresh context, watched so that its kept state is complete: a name found in
// a reused context's cache would not be searched again.
struct WatchedBuild {
  Context context;
  SearchWatch watch;
  // The moment the build started: a header edited while the build runs is newer than that,
  // so the next call sees it as changed.
  timespec started{0, 0};

  // The directories the outputs go into, listed before the build starts: writing an output
  // changes its directory's time, so a searched one is kept by its entries' names instead.
  std::vector<flow::DirectoryState> listed;
  std::vector<std::string> own_names;
  // The files the document recorded before this rebuild, in include order, for a stamp.
  std::vector<std::string> files_before;
  // Every file's include names, kept for the next build; given the earlier build's, it reads
  // only the files that changed since.
  flow::ScanKeeper scans;
  // Reads and scans files on the other cores during the build; gone once it is done.
  std::unique_ptr<flow::ParallelScans> readers;

  int run(const FlowOptions& options, const std::vector<std::string>& outputs = {}) {
    list_outputs(outputs);
    return build(options);
  }

  // Before the build starts, so that writing an output then moves no listing.
  void list_outputs(const std::vector<std::string>& outputs) {
    std::vector<std::string> dirs;
    for (const std::string& output : outputs) {
      if (output == "-") continue;
      const std::string target = resolve_output(output);
      const std::size_t slash = target.rfind('/');
      own_names.push_back(slash == std::string::npos ? target : target.substr(slash + 1));
      dirs.push_back(slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash));
    }
    for (const std::string& dir : dirs) listed.push_back(flow::list_directory(dir, own_names));
  }

  // The document a full build would write, made from text without one, when the edits since
  // cannot have changed any search; started is taken as the build would take it.
  bool edit(std::string_view text, const FlowOptions& options,
            const std::vector<std::string>& outputs, flow::EditedDocument& edited,
            flow::StateRead& read) {
    started = document_time_now();
    return flow::update_after_edits(text, options, started, flow::OutputListing{own_names, listed},
                                    outputs, edited, &read);
  }

  int build(const FlowOptions& options) {
    flow::set_up_context(options, context);
    context.options.search_watch = &watch;
    context.options.scan_memory = &scans;
    started = document_time_now();
    if (!flow::units_wanted(options)) read_ahead();
    const int status = flow::units_wanted(options) ? build_design(options) : context.build();
    if (readers) {
      readers.reset();
      context.options.scan_memory = &scans;
    }
    // A root that a list names but that is not there is told by the list and line.
    if (status != 0) flow::name_missing_list_root(options, context.error);
    const std::vector<std::string>& suspects =
        flow::units_wanted(options) ? design.read_empty : scans.not_regular;
    if (status == 0 && flow::name_directory_root(options, suspects, context.error)) return -1;
    return status;
  }

  // Only after started is taken: a file a worker reads is read during the build.
  void read_ahead() {
    if (const unsigned workers = flow::scan_workers_for(context); workers > 0) {
      readers = std::make_unique<flow::ParallelScans>(context, workers, &scans, &scans);
      context.options.scan_memory = readers.get();
    }
  }

  // The build with design units read: the context ends holding the sources kept.
  flow::DesignBuild design;
  int build_design(const FlowOptions& options) {
    // Only a call that writes a kept document (its outputs are listed) records what it drops.
    design.record_dropped = !own_names.empty();
    if (design.run(options, context, &watch)) return 0;
    context.error = design.error;
    return -1;
  }

  // Hands the kept scans over: called once, when the document is written.
  BuildState state(const FlowOptions& options) {
    std::vector<std::string> files_read;
    files_read.reserve(scans.records.size());
    for (const flow::ScanRecord& scan : scans.records) files_read.push_back(scan.path);
    BuildState state =
        flow::capture_build_state(options, watch, started, listed, own_names, files_read);
    state.scans = std::move(scans.records);
    return state;
  }
};

int failed(const std::string& message) {
  report_error(message);
  return exit_failure;
}

// Prints a report line for people unless quiet; a report that cannot be printed fails.
bool say(bool quiet, const std::string& line, std::string& error) {
  return quiet || write_stdout(line + "\n", error);
}

// Names every include that resolved nowhere on stderr: a warning, or with strict an error.
// False when strict and there was one.
bool report_unresolved(const UnresolvedIncludes& unresolved, bool strict) {
  // One write for all: stderr is unbuffered, and a large tree can name hundreds.
  std::string lines;
  for (const auto& [includer, name] : unresolved) {
    lines += strict ? "hdlix: " : "hdlix: warning: ";
    lines += includer;
    lines += ": include \"";
    lines += name;
    lines += "\" not found\n";
  }
  if (!lines.empty()) std::fwrite(lines.data(), 1, lines.size(), stderr);
  return !strict || unresolved.empty();
}

// Refuses to write over a file the call reads (a root, a recorded file, a list), or over a
// source or list that this tool did not write: the one rule of output_guard.h.
bool refuse_sources(const std::string& output, const DependencyDatabase& db,
                    const FlowOptions& inputs, std::string& error) {
  return refuse_output(output, inputs, &db, error);
}

// As refuse_sources for a caller that knows output to be none of the recorded files.
bool refuse_unrecorded(const std::string& output, const FlowOptions& inputs, std::string& error) {
  FlowOptions lists;
  lists.lists = inputs.lists;
  return refuse_output(output, lists, nullptr, error);
}

// Refuses to replace an existing regular file that is no dependency document, whole or cut
// short: a source named where the document was meant (an empty make variable) stays intact.
bool refuse_foreign(const std::string& path, std::string& error) {
  if (path == "-") return false;
  std::string text;
  std::string ignored;
  int read_errno = 0;
  if (!read_file(path, text, nullptr, ignored, &read_errno) || flow::looks_like_document(text)) {
    return false;
  }
  error = "refusing to replace '" + path + "': it is not a dependency document";
  return true;
}

// Whether the file at path holds exactly content.
bool holds(const std::string& path, const std::string& content) {
  std::string existing;
  std::string ignored;
  return path != "-" && read_file(path, existing, nullptr, ignored) && existing == content;
}

// A path or name as a JSON string, escaped as the document's own are: bytes that are not
// UTF-8 pass through, so a reader that takes bytes back gets the same name.
std::string json_string(std::string_view bytes) {
  std::string out;
  json::append_quoted(out, bytes);
  return out;
}

// [{"file": INCLUDER, "include": NAME}, ...]: the names that resolved nowhere.
std::string unresolved_json(const UnresolvedIncludes& unresolved) {
  std::string out = "[";
  for (std::size_t i = 0; i < unresolved.size(); ++i) {
    if (i != 0) out += ", ";
    out += "{\"file\": " + json_string(unresolved[i].first) +
           ", \"include\": " + json_string(unresolved[i].second) + "}";
  }
  return out + "]";
}

// The library's document with the names that resolved nowhere as one more last member.
std::string json_with_unresolved(const std::string& document,
                                 const UnresolvedIncludes& unresolved) {
  std::string out = document.substr(0, document.size() - 1);
  out += ", \"unresolved\": " + unresolved_json(unresolved) + "}";
  return out;
}

// What check and update tell a program instead of their sentences, gathered while they run
// and printed once, as one line, when they are done: a program reads members, not wording.
struct Answer {
  std::string database;
  bool up_to_date = true;
  bool rebuilt = false;
  std::string reason;  // null in the answer when up to date
  UnresolvedIncludes unresolved;
  std::vector<std::pair<std::string, std::string>> written;  // what, path

  std::string line() const {
    std::string out = "{\"database\": " + json_string(database) +
                      ", \"up_to_date\": " + (up_to_date ? "true" : "false") +
                      ", \"rebuilt\": " + (rebuilt ? "true" : "false") +
                      ", \"reason\": " + (up_to_date ? "null" : json_string(reason)) +
                      ", \"unresolved\": " + unresolved_json(unresolved) + ", \"written\": [";
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (i != 0) out += ", ";
      out += "{\"output\": " + json_string(written[i].first) +
             ", \"path\": " + json_string(written[i].second) + "}";
    }
    return out + "]}\n";
  }
};

// Whether two output paths name one file, existing or not: the same name in the same
// directory once links are followed.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto place = [](const std::string& path) {
    const std::string target = resolve_output(path);
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    return std::pair(identity_of(dir), target.substr(slash == std::string::npos ? 0 : slash + 1));
  };
  const auto [dir_a, name_a] = place(a);
  const auto [dir_b, name_b] = place(b);
  return dir_a && dir_a == dir_b && name_a == name_b;
}

// A stamp is an empty file this command makes; anything else there (a source named by
// mistake) is refused, and so is a stamp that is the document or the depfile.
bool refuse_stamp(const std::string& stamp, const UpdateOptions& options, std::string& error) {
  if (same_file(stamp, options.db) || (options.depfile && same_file(stamp, *options.depfile))) {
    error = "the stamp must differ from the document and the depfile ('" + stamp + "')";
    return true;
  }
  std::string text;
  std::string ignored;
  if (stamp == "-" || (read_file(stamp, text, nullptr, ignored) && !text.empty())) {
    error = "refusing to use '" + stamp + "' as a stamp: it is not an empty file";
    return true;
  }
  return false;
}

// Keeps in build the files that the document's text recorded, in include order; false when
// the text holds no records to compare with, which counts as a change.
bool kept_files_before(std::string_view text, WatchedBuild& build) {
  Context before;
  if (text.empty() || before.load_json(text) != 0) return false;
  build.files_before = files_in_include_order(before.db);
  return true;
}

// Writes to output ("-" for standard output) a text handed over piece by piece by produce,
// which gets the sink to write to: a replaced file takes its new content only at the end.
bool emit_streamed(const std::string& output, const std::function<bool(const TextSink&)>& produce,
                   std::string& error) {
  OutputFile file;
  if (!file.open(output, error)) return false;
  const bool produced = produce([&](std::string_view piece) { return file.append(piece, error); });
  return produced && file.commit(nullptr, error);
}

}  // namespace

void report_error(const std::string& message) {
  // A name from a list or a tree may hold any byte: a control byte is shown escaped, as the
  // views show it, so that the message stays one line and sends the terminal nothing.
  std::string line = "hdlix: ";
  line.reserve(line.size() + message.size() + 1);
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr std::string_view hex = "0123456789ABCDEF";
      line.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 0xF]);
    } else {
      line += c;
    }
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int run_scan(const ScanOptions& options) {
  const FlowOptions& flow_options = options.inputs;
  std::string error;
  std::vector<std::string> outputs;
  if (options.output && *options.output != "-") {
    if (refuse_foreign(*options.output, error)) return failed(error);
    outputs.push_back(*options.output);
  }
  WatchedBuild build;
  if (build.run(flow_options, outputs) != 0) return failed(build.context.error);
  if (!report_unresolved(build.watch.unresolved, options.strict)) return exit_failure;
  const std::string& json = build.context.get_json();
  // On a terminal the library's document and a line break; a file also keeps the build's
  // state, so that check and update can trust it.
  if (!options.output || *options.output == "-") {
    return write_stdout(json + "\n", error) ? exit_success : failed(error);
  }
  if (refuse_sources(*options.output, build.context.db, flow_options, error)) {
    return failed(error);
  }
  const std::string document = flow::write_document_with_state(json, build.state(flow_options));
  return write_output(*options.output, document, &build.started, error) ? exit_success
                                                                        : failed(error);
}

int run_check(const CheckOptions& options) {
  FileBytes bytes;
  std::string error;
  if (!read_file(options.db, bytes, nullptr, error)) return failed(error);
  const std::string_view text = bytes.view();
  const FlowOptions& flow_options = options.inputs;
  std::optional<double> reference = options.since;
  if (options.newer_than) {
    const std::optional<timespec> time = modification_time(*options.newer_than, error);
    if (!time) return failed(error);
    reference = seconds_of(*time);
  }
  Context context;
  BuildState state;
  const flow::Verdict verdict =
      flow::decide_update(text, flow_options, reference, flow::Records::AsNeeded, context, &state,
                          nullptr, flow::Kept::Unresolved);
  if (verdict.unreadable) return failed("cannot load '" + options.db + "': " + context.error);
  // A query warns about nothing; only --strict turns the kept unresolved names into a failure.
  if (verdict.up_to_date && options.strict && !report_unresolved(state.unresolved, true)) {
    return exit_failure;
  }
  if (options.json) {
    Answer answer{options.db, verdict.up_to_date, false, verdict.reason, {}, {}};
    // The names the document keeps as found nowhere hold only for a document still trusted.
    if (verdict.up_to_date) answer.unresolved = state.unresolved;
    if (!write_stdout(answer.line(), error)) return failed(error);
    return verdict.up_to_date ? exit_success : exit_not_up_to_date;
  }
  std::string line = options.db + ": up to date";
  if (!verdict.up_to_date) {
    line = options.db + ": not up to date";
    if (options.explain) line += " (" + verdict.reason + ")";
  }
  if (!say(options.quiet, line, error)) return failed(error);
  return verdict.up_to_date ? exit_success : exit_not_up_to_date;
}

namespace {

// What an update holds until it returns: the build's records, searches and kept scans.
struct UpdateMemory {
  WatchedBuild build;
  BuildState kept;
  BuildState earlier;  // the state DB kept, read for its scans on a rebuild
  flow::EditedDocument edited;
  flow::StateRead read;  // the state as the decision read it
};

// A release build of the command line leaves memory to the process's end: freeing thousands
// of records one at a time costs a rebuild a fifth of its instructions, and the process exits
// right after. Debug and sanitizer builds free it, so that a leak check still sees every real
// leak.
void leave_to_exit(std::unique_ptr<UpdateMemory>& memory) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HDLIX_CLI_SANITIZED 1
#endif
#endif
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(HDLIX_CLI_SANITIZED)
  static_cast<void>(memory.release());
#else
  static_cast<void>(memory);
#endif
}

}  // namespace

int run_update(const UpdateOptions& options) {
  const FlowOptions& flow_options = options.inputs;
  std::string error;
  auto memory = std::make_unique<UpdateMemory>();
  WatchedBuild& build = memory->build;
  Context& context = build.context;
  FileBytes bytes;
  int read_errno = 0;
  std::string why;      // why the document is rebuilt; empty when it is up to date
  std::string because;  // the same, for --explain
  BuildState& kept = memory->kept;
  const bool read = read_file(options.db, bytes, nullptr, error, &read_errno);
  const std::string_view text = bytes.view();
  if (!read) {
    if (read_errno != ENOENT) return failed(error);
    why = because = "missing";
  } else if (!flow::looks_like_document(text)) {
    return failed("refusing to replace '" + options.db + "': it is not a dependency document");
  } else {
    // Decided from the text alone, the document is loaded only when it must be read again: in
    // a form the library's writer does not give, or for the depfile, written from its records.
    const flow::Verdict verdict =
        flow::decide_update(text, flow_options, std::nullopt,
                            options.depfile ? flow::Records::Loaded : flow::Records::AsNeeded,
                            context, &kept, &memory->read, flow::Kept::Unresolved);
    if (!verdict.up_to_date) {
      why = "not up to date";
      because = verdict.reason;
    }
  }

  if (options.stamp && refuse_stamp(*options.stamp, options, error)) return failed(error);
  // Missing, a stamp is made whatever the document says: a build tool that lost it reruns
  // the steps after it, which is what a first build does anyway.
  bool touch_stamp = options.stamp && !identity_of(*options.stamp);
  const UnresolvedIncludes* unresolved = &kept.unresolved;
  // Set when the edits since the document was written changed no search: it then stands for
  // what the rebuild would write, with the same files, so the stamp stays unless missing.
  bool edited = false;
  if (!why.empty()) {
    std::vector<std::string> outputs{options.db};
    if (options.depfile) outputs.push_back(*options.depfile);
    if (options.stamp) outputs.push_back(*options.stamp);
    build.list_outputs(outputs);
    // A depfile is written from the loaded records, whose paths the edits left as they were.
    edited = !text.empty() && build.edit(text, flow_options, outputs, memory->edited, memory->read);
    if (edited) unresolved = &memory->edited.state.unresolved;
    // A file changed behind its time moves nothing a build tool compares, but the stamp.
    if (edited && options.stamp)
      touch_stamp = touch_stamp || memory->edited.changed_behind_its_time;
  }
  if (!why.empty() && !edited) {
    // Read only on a rebuild, so that a call that finds the document up to date stays cheap.
    if (options.stamp && !touch_stamp) touch_stamp = !kept_files_before(text, build);
    // The loaded records go: the build starts from a context that has seen nothing.
    build.context.db.clear();
    // The scans the document keeps stand for their files' bytes under the same options.
    BuildState& earlier = memory->earlier;
    long long version = 0;
    if (!text.empty() &&
        flow::read_build_state_with_scans(text, earlier, version) == flow::StateReading::Whole &&
        flow::same_scan_options(earlier.options, flow_options)) {
      build.scans.recall_from(std::move(earlier.scans), seconds_of(earlier.started));
    }
    if (build.build(flow_options) != 0) return failed(context.error);
    unresolved = &build.watch.unresolved;
    if (options.stamp && !touch_stamp) {
      touch_stamp = files_in_include_order(context.db) != build.files_before ||
                    build.scans.changed_behind_its_time();
    }
  }
  if (!report_unresolved(*unresolved, options.strict)) return exit_failure;
  // Everything is composed before anything is written, so a path that no depfile can hold
  // fails the call with both files as they were.
  std::string depfile;
  if (options.depfile &&
      !write_make_depfile(context.db, options.target, true, depfile, error, flow_options.lists)) {
    return failed(error);
  }

  // Ninja deletes a depfile once it has read it, so a missing one is written even when the
  // document is up to date; an unchanged one keeps its time. Only one about to be written is
  // checked against the sources, which keeps a call that writes nothing to its stats.
  const bool write_depfile = options.depfile && !holds(*options.depfile, depfile);
  // A call that writes nothing cannot harm either file, and one where both were the same file
  // always writes: the depfile fails the document's check, or the document the depfile's.
  if (options.depfile && (write_depfile || !why.empty()) &&
      same_file(*options.depfile, options.db)) {
    return failed("the depfile and the document must be different files ('" + options.db + "')");
  }
  if (write_depfile && refuse_sources(*options.depfile, context.db, flow_options, error)) {
    return failed(error);
  }
  // With --format json nothing is said line by line; the answer is printed once at the end.
  const bool quiet = options.quiet || options.json;
  Answer answer{options.db, why.empty(), !why.empty(), because, *unresolved, {}};
  if (why.empty()) {
    if (!say(quiet, options.db + ": up to date", error)) return failed(error);
  } else {
    // The edit update compared every recorded file, each root among them, with the outputs,
    // and leaves any that is one of them to the full build, whose check refuses it.
    if (edited ? refuse_unrecorded(options.db, flow_options, error)
               : refuse_sources(options.db, context.db, flow_options, error)) {
      return failed(error);
    }
    const std::string document =
        edited ? std::move(memory->edited.text)
               : flow::write_document_with_state(context.get_json(), build.state(flow_options));
    // Before the document: once it records the new set, no later call would move the stamp,
    // so a call killed in between must leave a stamp that moved too early, never too late.
    if (touch_stamp && !write_output(*options.stamp, "", nullptr, error)) return failed(error);
    if (!write_output(options.db, document, &build.started, error)) return failed(error);
    const std::string& reason = options.explain ? because : why;
    if (!say(quiet, options.db + ": " + reason + ", rebuilt", error)) return failed(error);
    answer.written.emplace_back("document", options.db);
  }
  if (write_depfile) {
    if (!write_output(*options.depfile, depfile, nullptr, error)) return failed(error);
    if (!say(quiet, *options.depfile + ": written", error)) return failed(error);
    answer.written.emplace_back("depfile", *options.depfile);
  }
  if (touch_stamp) {
    // A missing stamp beside an up-to-date document is made last, as the depfile is.
    if (why.empty() && !write_output(*options.stamp, "", nullptr, error)) return failed(error);
    if (!say(quiet, *options.stamp + ": touched", error)) return failed(error);
    answer.written.emplace_back("stamp", *options.stamp);
  }
  if (options.json && !write_stdout(answer.line(), error)) return failed(error);
  leave_to_exit(memory);
  return exit_success;
}

int run_deps(const DepsOptions& options) {
  const FlowOptions& flow_options = options.inputs;
  WatchedBuild build;
  Context& context = build.context;
  if (build.run(flow_options) != 0) return failed(context.error);
  if (!report_unresolved(build.watch.unresolved, options.strict)) return exit_failure;
  std::string out;
  std::string error;
  switch (options.format) {
    case DepsFormat::Make:
      if (!write_make_depfile(context.db, options.target, options.empty_rules, out, error,
                              flow_options.lists)) {
        return failed(error);
      }
      break;
    case DepsFormat::List:
      if (!write_list(context.db, options.null_terminated ? '\0' : '\n', out, error)) {
        return failed(error);
      }
      break;
    case DepsFormat::Json:
      out = json_with_unresolved(context.get_json(), build.watch.unresolved) + "\n";
      break;
    case DepsFormat::Tree:
      // Written as it is made: a deep chain's tree can be far larger than the database.
      if (options.output && refuse_sources(*options.output, context.db, flow_options, error)) {
        return failed(error);
      }
      return emit_streamed(
                 options.output.value_or("-"),
                 [&](const TextSink& sink) {
                   return write_tree(context.db, build.watch.unresolved, sink);
                 },
                 error)
                 ? exit_success
                 : failed(error);
    case DepsFormat::Dot:
      out = write_dot(context.db);
      break;
  }
  if (!options.output) return write_stdout(out, error) ? exit_success : failed(error);
  if (refuse_sources(*options.output, context.db, flow_options, error)) return failed(error);
  return write_output(*options.output, out, nullptr, error) ? exit_success : failed(error);
}

namespace {

// Why word cannot stand in a file list that both compilers read back as it is, or null. They
// share no quoting or escape (Icarus keeps quotes and backslashes as bytes, Verilator removes
// them), both expand "$", and in a plus option's entries Icarus splits at '+' where Verilator's
// +incdir+ does not.
const char* unwritable_in_list(std::string_view word, bool plus_entry) {
  if (word.find_first_of(" \t\n\r\f\v") != std::string_view::npos) return "a blank ends a word";
  if (word.find_first_of("\"'\\") != std::string_view::npos) {
    return "the compilers do not read quotes and backslashes alike";
  }
  if (word.find('$') != std::string_view::npos) return "a '$' is read as a variable";
  if (word.starts_with('#') || word.starts_with("//") ||
      word.find("/*") != std::string_view::npos) {
    return "it would be read as a comment";
  }
  if (plus_entry && word.find('+') != std::string_view::npos) {
    return "the compilers do not split a '+' alike";
  }
  return nullptr;
}

// A file list that a compiler reads with -f: the include directories and macros, then the
// sources in order, one word a line. Icarus takes no -U in a list: a define undone later is
// left out instead, which is what the compilers make of the pair.
bool write_file_list(const FlowOptions& options, const std::vector<std::string>& sources,
                     std::string& out, std::string& error) {
  const auto fits = [&error](const std::string& word, bool plus_entry) {
    const char* why = unwritable_in_list(word, plus_entry);
    if (why == nullptr) return true;
    // Appended, not concatenated: g++ 12 -O2 reports a false -Wrestrict on "'" + string.
    error.assign(1, '\'')
        .append(display_path(word))
        .append("' cannot be written into a file list: ")
        .append(why);
    return false;
  };
  out += own_file_list_header;
  for (const std::string& dir : options.incdirs) {
    if (!fits(dir, true)) return false;
    out += "+incdir+" + dir + "\n";
  }
  const std::vector<flow::MacroOption>& macros = options.macros;
  for (std::size_t i = 0; i < macros.size(); ++i) {
    const flow::MacroOption& macro = macros[i];
    if (!fits(macro.name, true) || !fits(macro.value, true)) return false;
    const bool replaced_later =
        std::any_of(macros.begin() + static_cast<std::ptrdiff_t>(i) + 1, macros.end(),
                    [&macro](const flow::MacroOption& later) { return later.name == macro.name; });
    const bool defined_before =
        std::any_of(macros.begin(), macros.begin() + static_cast<std::ptrdiff_t>(i),
                    [&macro](const flow::MacroOption& earlier) {
                      return !earlier.undefine && earlier.name == macro.name;
                    });
    // The last word on a name wins; an undefine says something of its own only where no
    // earlier word defined the name.
    if (replaced_later) continue;
    if (!macro.undefine) {
      out += "+define+" + macro.name + (macro.value.empty() ? "" : "=" + macro.value) + "\n";
    } else if (!defined_before) {
      out += "-U" + macro.name + "\n";
    }
  }
  for (const std::string& source : sources) {
    if (!fits(source, false)) return false;
    out += source + "\n";
  }
  return true;
}

}  // namespace

int run_order(const OrderOptions& options) {
  FlowOptions flow_options = options.inputs;
  flow_options.units = true;
  WatchedBuild build;
  if (build.run(flow_options) != 0) return failed(build.context.error);
  if (!report_unresolved(build.watch.unresolved, options.strict)) return exit_failure;
  std::vector<std::string> sources;
  if (!build.design.order(sources)) return failed(build.design.error);
  std::string out;
  std::string error;
  const JsonWriter writer;
  switch (options.format) {
    case OrderFormat::List:
      for (const std::string& source : sources) {
        if (source.find('\n') != std::string::npos) {
          return failed(
              std::string(1, '\'').append(display_path(source)).append("' holds a line break"));
        }
        out += source + "\n";
      }
      break;
    case OrderFormat::FileList:
      if (!write_file_list(flow_options, sources, out, error)) return failed(error);
      break;
    case OrderFormat::Make:
      // Make's $^ keeps the prerequisites in the order written: a recipe hands the compiler
      // the sources in this order.
      if (!escape_for_depfile(options.target, out, error)) return failed(error);
      out += ":";
      for (const std::string& source : sources) {
        out += " ";
        if (!escape_for_depfile(source, out, error)) return failed(error);
      }
      out += "\n";
      break;
    case OrderFormat::Json:
      out = "{\"sources\": [";
      for (std::size_t i = 0; i < sources.size(); ++i) {
        if (i != 0) out += ", ";
        out += "\"" + writer.escape_string(sources[i]) + "\"";
      }
      out += "], \"found\": [";
      for (std::size_t i = 0; i < build.design.found.size(); ++i) {
        if (i != 0) out += ", ";
        out += "\"" + writer.escape_string(build.design.found[i]) + "\"";
      }
      out += "]}\n";
      break;
  }
  if (!options.output) return write_stdout(out, error) ? exit_success : failed(error);
  if (refuse_sources(*options.output, build.context.db, flow_options, error)) {
    return failed(error);
  }
  return write_output(*options.output, out, nullptr, error) ? exit_success : failed(error);
}

}  // namespace hdlix::cli
