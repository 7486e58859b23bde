#include "hdlix/make_depfile.h"

#include <unordered_set>

#include "hdlix/dependency_views.h"

namespace hdlix::cli {
namespace {

// Bytes with a meaning to one of the two readers that no escape both of them share can
// remove: Ninja ends a path at the first seven, Make reads ; and | as separators, [ ] and
// wildcards as a pattern, % in a rule's target as a pattern rule and = as an assignment.
constexpr std::string_view unrepresentable = "\"&'*;<>?[]^`|%=";

bool refuse(std::string_view path, std::string_view reason, std::string& error) {
  error = "cannot write '" + display_path(path) + "' into a depfile: " + std::string(reason);
  return false;
}

}  // namespace

bool escape_for_depfile(std::string_view path, std::string& out, std::string& error) {
  if (path.empty()) return refuse(path, "the path is empty", error);
  // Make expands ~ and ~user at the start of a name into a home directory.
  if (path.front() == '~') return refuse(path, "Make reads a leading '~' as a home", error);
  // Make reads "archive(member)" as a member of an archive, which it never finds up to date,
  // and a '(' in a word that does not end in ')' as opening a group of members that the next
  // word ending in ')' closes, whichever file that word names. Only a leading '(' is plain.
  if (path.find('(', 1) != std::string_view::npos) {
    return refuse(path, "Make reads a '(' after the first byte as naming an archive member", error);
  }
  std::size_t backslashes = 0;  // how many backslashes stand right before the current byte
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return refuse(path, "a control byte has no escape that Make and Ninja share", error);
    }
    if (unrepresentable.find(c) != std::string_view::npos) {
      return refuse(path, std::string("Make and Ninja do not read '") + c + "' alike", error);
    }
    switch (c) {
      case ' ':
        // Both read 2N+1 backslashes and a space as N backslashes and a space.
        out.append(backslashes + 1, '\\');
        out += ' ';
        break;
      case '#':
      case '$':
      case ':':
        // Make halves backslashes before these, Ninja keeps all but one (or all of them).
        if (backslashes != 0) {
          return refuse(
              path, std::string("Make and Ninja do not read a backslash before '") + c + "' alike",
              error);
        }
        if (c == ':' && i + 1 == path.size()) {
          return refuse(path, "Ninja reads a ':' at the end as the end of a target", error);
        }
        out += c == '$' ? "$$" : (c == '#' ? "\\#" : "\\:");
        break;
      case '\\':
        if (i + 1 == path.size()) {
          return refuse(path, "a backslash at the end escapes what follows it", error);
        }
        out += c;
        break;
      default:
        out += c;
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return true;
}

bool write_make_depfile(const DependencyDatabase& db, const std::string& target, bool empty_rules,
                        std::string& out, std::string& error,
                        const std::vector<std::string>& lists) {
  std::string escaped_target;
  if (!escape_for_depfile(target, escaped_target, error)) return false;
  std::vector<std::string> files = files_in_include_order(db);
  if (!lists.empty()) {
    std::unordered_set<std::string> named(files.begin(), files.end());
    for (const std::string& list : lists) {
      if (named.insert(list).second) files.push_back(list);
    }
  }
  std::vector<std::string> escaped(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!escape_for_depfile(files[i], escaped[i], error)) return false;
  }

  out += escaped_target;
  out += ':';
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    out += i == 0 ? " " : " \\\n  ";
    out += escaped[i];
  }
  out += '\n';
  if (!empty_rules) return true;
  // A rule for a root would let Make build on although a source named on the command line
  // is gone; roots stay without one.
  std::unordered_set<std::string> roots;
  for (const FileInfo& root : db.root_files) roots.insert(root.name);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (roots.count(files[i]) != 0) continue;
    // Written exactly as among the prerequisites: Ninja accepts a second target only when
    // it reads as a path it has already seen as an input.
    out += '\n';
    out += escaped[i];
    out += ":\n";
  }
  return true;
}

}  // namespace hdlix::cli
