#include "hdlix/output_guard.h"

#include <optional>
#include <string_view>
#include <vector>

#include "build/file_system.h"
#include "flow/build_state.h"
#include "flow/input_reader.h"
#include "hdlix/file_io.h"

namespace hdlix::cli {
namespace {

// Whether a blank in text is not escaped by a backslash, as a depfile writes a blank in a path.
bool holds_bare_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((text[i] == ' ' || text[i] == '\t') && (i == 0 || text[i - 1] != '\\')) return true;
  }
  return false;
}

// Whether text has the shape of the depfiles this tool writes: "TARGET: PATH \" with one path
// on each continued line after it, then any number of empty rules "PATH:" between empty lines.
bool looks_like_depfile(std::string_view text) {
  if (text.empty() || text.back() != '\n') return false;
  bool continued = false;
  bool any_rule = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (continued) {
      if (!line.starts_with("  ")) return false;
      line.remove_prefix(2);
    } else if (line.empty()) {
      if (!any_rule) return false;
      continue;
    } else {
      const std::size_t colon = line.find(": ");
      const std::string_view target =
          colon == std::string_view::npos ? line.substr(0, line.size() - 1) : line.substr(0, colon);
      if ((colon == std::string_view::npos && !line.ends_with(':')) || target.empty() ||
          holds_bare_blank(target)) {
        return false;
      }
      any_rule = true;
      line = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 2);
    }
    continued = line.ends_with(" \\");
    if (continued) line.remove_suffix(2);
    if (holds_bare_blank(line)) return false;
  }
  return any_rule && !continued;
}

// Whether text is a list of paths as "deps --format list" writes one: a path on each line (or
// before each 0 byte), every one naming a file that exists.
bool looks_like_path_list(std::string_view text) {
  const char end_of_path = text.find('\0') != std::string_view::npos ? '\0' : '\n';
  if (text.empty() || text.back() != end_of_path) return false;
  while (!text.empty()) {
    const std::size_t end = text.find(end_of_path);
    const std::string_view path = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (path.empty() || !path_exists(std::string(path))) return false;
  }
  return true;
}

bool refuse(const std::string& output, const std::string& why, std::string& error) {
  error = "refusing to write '" + output + "': " + why;
  return true;
}

}  // namespace

bool refuse_output(const std::string& output, const flow::FlowOptions& inputs,
                   const DependencyDatabase* db, std::string& error) {
  if (output.empty()) {
    return refuse(output,
                  "an empty name (an unset variable leaves the option to take the next "
                  "word as its file)",
                  error);
  }
  if (output == "-") return false;
  const std::optional<FileIdentity> target = identity_of(output);
  if (!target) return false;
  const auto same = [&target](const std::string& path) { return identity_of(path) == target; };
  for (const std::string& list : inputs.lists) {
    if (same(list)) return refuse(output, "it is a file list this call reads", error);
  }
  for (const std::string& root : inputs.roots) {
    if (same(root)) return refuse(output, "the build reads it", error);
  }
  if (db != nullptr) {
    for (const auto& entry : db->file_info) {
      if (same(entry.first)) return refuse(output, "the build reads it", error);
    }
  }
  // The name the write lands on decides, not a link's.
  const std::string landing = resolve_output(output);
  if (!flow::names_hdl_source(landing) && !flow::names_file_list(landing)) return false;
  std::string text;
  std::string ignored;
  if (!read_file(landing, text, nullptr, ignored)) {
    // Not a regular file (a device or a FIFO is written in place), or unreadable: nothing is
    // replaced that could be told apart from a source.
    const std::optional<FileStatus> status = file_status(landing);
    if (!status || !status->regular) return false;
    return refuse(output, "it has a source's or a list's name and cannot be read", error);
  }
  if (!text.empty() &&
      (flow::looks_like_document(text) || looks_like_depfile(text) ||
       text.starts_with(own_file_list_header) || looks_like_path_list(text))) {
    return false;
  }
  return refuse(output,
                "it has a source's or a list's name and is no document, depfile or list this "
                "tool wrote",
                error);
}

}  // namespace hdlix::cli
