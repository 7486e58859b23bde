#include "hdlix/dependency_views.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace hdlix::cli {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

void append_hex_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence starting at text[i], or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;  // overlong
    if (lead == 0xED) second_max = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;  // overlong
    if (lead == 0xF4) second_max = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < second_min || byte(i + 1) > second_max) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// The includes recorded for path: its file_info record, or for a root whose record is
// missing from the map (a hand-made document), the root record itself.
const std::vector<std::string>* includes_of(const DependencyDatabase& db, const std::string& path,
                                            const FileInfo* fallback) {
  if (const FileInfo* record = db.find(path)) return &record->includes;
  return fallback != nullptr ? &fallback->includes : nullptr;
}

std::string dot_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : display_path(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string display_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || byte == 0x7F) {
      append_hex_escape(out, byte);
      ++i;
    } else if (byte < 0x80) {
      out += path[i];
      ++i;
    } else if (const std::size_t length = utf8_sequence_length(path, i); length != 0) {
      out.append(path.substr(i, length));
      i += length;
    } else {
      append_hex_escape(out, byte);
      ++i;
    }
  }
  return out;
}

std::vector<std::string> files_in_include_order(const DependencyDatabase& db) {
  std::vector<std::string> order;
  std::unordered_set<std::string> seen;
  // An explicit stack: a generated design can nest includes deeper than a thread's stack.
  std::vector<std::pair<const std::vector<std::string>*, std::size_t>> stack;
  const auto visit = [&](const std::string& path, const FileInfo* fallback) {
    if (!seen.insert(path).second) return;
    order.push_back(path);
    const std::vector<std::string>* includes = includes_of(db, path, fallback);
    if (includes != nullptr && !includes->empty()) stack.emplace_back(includes, 0);
  };
  for (const FileInfo& root : db.root_files) {
    visit(root.name, &root);
    while (!stack.empty()) {
      auto& [includes, next] = stack.back();
      if (next == includes->size()) {
        stack.pop_back();
        continue;
      }
      visit((*includes)[next++], nullptr);
    }
  }
  return order;
}

bool write_list(const DependencyDatabase& db, char terminator, std::string& out,
                std::string& error) {
  for (const std::string& path : files_in_include_order(db)) {
    if (path.find(terminator) != std::string::npos) {
      error = "the path '" + display_path(path) + "' holds " +
              (terminator == '\n' ? "a line break, which a list of lines cannot show; use --null"
                                  : "the byte that ends each path, which the list cannot show");
      return false;
    }
    out += path;
    out += terminator;
  }
  return true;
}

bool write_tree(const DependencyDatabase& db, const UnresolvedIncludes& unresolved,
                const TextSink& sink) {
  std::unordered_map<std::string, std::vector<std::string>> missing_of;
  for (const auto& [includer, name] : unresolved) missing_of[includer].push_back(name);
  static const std::vector<std::string> none;
  // A file being expanded: its includes, its names that resolved nowhere and the next one to
  // show.
  struct Frame {
    const std::string* path;
    const std::vector<std::string>* includes;
    const std::vector<std::string>* missing;  // names that resolved nowhere, shown last
    std::size_t next;
  };
  std::string out;
  std::unordered_set<std::string> expanded;
  std::unordered_set<std::string> on_path;
  std::vector<Frame> stack;
  // What stands before the branch of each child of the innermost frame: four bytes per
  // level, grown on the way down and cut on the way up, so a deep chain holds one copy.
  std::string prefix;
  // The text goes out in pieces of about this size: a deep chain's tree is quadratic in its
  // depth and need never be held whole.
  constexpr std::size_t piece = 65536;

  // Writes one line for path and, the first time it is met, sets its children up to follow.
  const auto show = [&](const std::string& path, const FileInfo* fallback, bool child, bool last) {
    out += prefix;
    if (child) out += last ? "`-- " : "|-- ";
    out += display_path(path);
    const std::vector<std::string>* includes = includes_of(db, path, fallback);
    if (includes == nullptr) includes = &none;
    const auto missing_entry = missing_of.find(path);
    const std::vector<std::string>* missing =
        missing_entry == missing_of.end() ? &none : &missing_entry->second;
    const bool has_children = !includes->empty() || !missing->empty();
    if (on_path.count(path) != 0) {
      out += " (cycle)";
    } else if (has_children && !expanded.insert(path).second) {
      out += " (see above)";
    } else if (has_children) {
      on_path.insert(path);
      if (child) prefix += last ? "    " : "|   ";
      stack.push_back({&path, includes, missing, 0});
    }
    out += '\n';
  };

  for (const FileInfo& root : db.root_files) {
    show(root.name, &root, false, false);
    while (!stack.empty()) {
      if (out.size() >= piece) {
        if (!sink(out)) return false;
        out.clear();
      }
      Frame& frame = stack.back();
      const std::size_t count = frame.includes->size() + frame.missing->size();
      if (frame.next == count) {
        on_path.erase(*frame.path);
        stack.pop_back();
        // A root adds nothing to the prefix; every other level added four bytes.
        if (!stack.empty()) prefix.resize(prefix.size() - 4);
        continue;
      }
      const std::size_t index = frame.next++;
      const bool last = index + 1 == count;
      if (index >= frame.includes->size()) {
        out += prefix;
        out += last ? "`-- \"" : "|-- \"";
        out += display_path((*frame.missing)[index - frame.includes->size()]);
        out += "\" (not found)\n";
        continue;
      }
      show((*frame.includes)[index], nullptr, true, last);
    }
  }
  return out.empty() || sink(out);
}

std::string write_tree(const DependencyDatabase& db, const UnresolvedIncludes& unresolved) {
  std::string whole;
  write_tree(db, unresolved, [&](std::string_view piece) {
    whole.append(piece);
    return true;
  });
  return whole;
}

std::string write_dot(const DependencyDatabase& db) {
  const std::vector<std::string> files = files_in_include_order(db);
  std::unordered_map<std::string, std::size_t> ids;
  for (const std::string& path : files) ids.emplace(path, ids.size());
  std::unordered_map<std::string, const FileInfo*> roots;
  for (const FileInfo& root : db.root_files) roots.emplace(root.name, &root);

  std::string out = "digraph includes {\n  node [shape=box];\n";
  for (const std::string& path : files) {
    out += "  n" + std::to_string(ids.at(path)) + " [label=" + dot_string(path);
    if (roots.count(path) != 0) out += ", peripheries=2";
    out += "];\n";
  }
  std::set<std::pair<std::size_t, std::size_t>> drawn;
  for (const std::string& path : files) {
    const auto root = roots.find(path);
    const std::vector<std::string>* includes =
        includes_of(db, path, root != roots.end() ? root->second : nullptr);
    if (includes == nullptr) continue;
    for (const std::string& include : *includes) {
      const std::pair<std::size_t, std::size_t> edge{ids.at(path), ids.at(include)};
      if (!drawn.insert(edge).second) continue;
      out += "  n" + std::to_string(edge.first) + " -> n" + std::to_string(edge.second) + ";\n";
    }
  }
  out += "}\n";
  return out;
}

}  // namespace hdlix::cli
