#include "hdlix/commands.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/context.h"
#include "hdlix/dependency_views.h"
#include "hdlix/file_io.h"
#include "hdlix/make_depfile.h"

namespace hdlix::cli {
namespace {

void make_context(Context& context, const Inputs& inputs) { flow::set_up_context(inputs, context); }

int failed(const std::string& message) {
  report_error(message);
  return exit_failure;
}

// Prints a report line for people unless quiet; a report that cannot be printed fails.
bool say(bool quiet, const std::string& line, std::string& error) {
  return quiet || write_stdout(line + "\n", error);
}

// Writes content to path unless the file already holds exactly that, and says in wrote
// whether it had to. False only when the write failed.
bool write_if_changed(const std::string& path, const std::string& content, bool& wrote,
                      std::string& error) {
  std::string existing;
  std::string ignored;
  wrote = false;
  if (read_file(path, existing, nullptr, ignored) && existing == content) return true;
  wrote = true;
  return write_file_atomically(path, content, nullptr, error);
}

bool emit(const std::optional<std::string>& output, const std::string& content,
          std::string& error) {
  if (output) return write_file_atomically(*output, content, nullptr, error);
  return write_stdout(content, error);
}

// As emit, for a text handed over piece by piece by produce, which gets the sink to write to.
bool emit_streamed(const std::optional<std::string>& output,
                   const std::function<bool(const TextSink&)>& produce, std::string& error) {
  if (!output) {
    return produce([&](std::string_view piece) { return write_stdout(piece, error); });
  }
  AtomicFile file;
  if (!file.open(*output, error)) return false;
  const bool produced = produce([&](std::string_view piece) { return file.append(piece, error); });
  return produced && file.commit(nullptr, error);
}

}  // namespace

void report_error(const std::string& message) {
  const std::string line = "hdlix: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int run_scan(const ScanOptions& options) {
  Context context;
  make_context(context, options.inputs);
  const timespec started = document_time_now();
  if (context.build() != 0) return failed(context.error);
  const std::string& json = context.get_json();
  std::string error;
  // A file holds the document exactly as the library writes it; a terminal gets a line.
  const bool ok = options.output ? write_file_atomically(*options.output, json, &started, error)
                                 : write_stdout(json + "\n", error);
  return ok ? exit_success : failed(error);
}

int run_check(const CheckOptions& options) {
  std::string text;
  timespec written;
  std::string error;
  if (!read_file(options.db, text, &written, error)) return failed(error);
  Context context;
  make_context(context, options.inputs);
  if (context.load_json(text) != 0) {
    return failed("cannot load '" + options.db + "': " + context.error);
  }
  double reference = seconds_of(written);
  if (options.since) {
    reference = *options.since;
  } else if (options.newer_than) {
    const std::optional<timespec> time = modification_time(*options.newer_than, error);
    if (!time) return failed(error);
    reference = seconds_of(*time);
  }
  const bool up_to_date = context.check_up_to_date(reference) == 1;
  if (!say(options.quiet, options.db + (up_to_date ? ": up to date" : ": not up to date"), error)) {
    return failed(error);
  }
  return up_to_date ? exit_success : exit_not_up_to_date;
}

int run_update(const UpdateOptions& options) {
  Context context;
  make_context(context, options.inputs);
  std::string text;
  timespec written;
  std::string error;
  int read_errno = 0;
  std::string why;  // why the document is rebuilt; empty when it is up to date
  if (!read_file(options.db, text, &written, error, &read_errno)) {
    why = read_errno == ENOENT ? "missing" : "unreadable";
  } else if (context.load_json(text) != 0) {
    why = "not a dependency document";
  } else if (context.check_up_to_date(seconds_of(written)) != 1) {
    why = "not up to date";
  }

  // The document stands for the moment its build started: a header edited while the build
  // runs is newer than that, so the next call sees it as changed.
  const timespec started = document_time_now();
  if (!why.empty() && context.build() != 0) return failed(context.error);
  // Everything is composed before anything is written, so a path that no depfile can hold
  // fails the call with both files as they were.
  std::string depfile;
  if (options.depfile && !write_make_depfile(context.db, options.target, true, depfile, error)) {
    return failed(error);
  }

  if (why.empty()) {
    if (!say(options.quiet, options.db + ": up to date", error)) return failed(error);
  } else {
    if (!write_file_atomically(options.db, context.get_json(), &started, error)) {
      return failed(error);
    }
    if (!say(options.quiet, options.db + ": " + why + ", rebuilt", error)) return failed(error);
  }
  // Ninja deletes a depfile once it has read it, so a missing one is written even when the
  // document is up to date; an unchanged one keeps its time.
  bool wrote = false;
  if (options.depfile && !write_if_changed(*options.depfile, depfile, wrote, error)) {
    return failed(error);
  }
  if (wrote && !say(options.quiet, *options.depfile + ": written", error)) return failed(error);
  return exit_success;
}

int run_deps(const DepsOptions& options) {
  Context context;
  make_context(context, options.inputs);
  if (context.build() != 0) return failed(context.error);
  std::string out;
  std::string error;
  switch (options.format) {
    case DepsFormat::Make:
      if (!write_make_depfile(context.db, options.target, options.empty_rules, out, error)) {
        return failed(error);
      }
      break;
    case DepsFormat::List:
      if (!write_list(context.db, options.null_terminated ? '\0' : '\n', out, error)) {
        return failed(error);
      }
      break;
    case DepsFormat::Json:
      out = context.get_json() + "\n";
      break;
    case DepsFormat::Tree:
      // Written as it is made: a deep chain's tree can be far larger than the database.
      return emit_streamed(
                 options.output, [&](const TextSink& sink) { return write_tree(context.db, sink); },
                 error)
                 ? exit_success
                 : failed(error);
    case DepsFormat::Dot:
      out = write_dot(context.db);
      break;
  }
  return emit(options.output, out, error) ? exit_success : failed(error);
}

}  // namespace hdlix::cli
