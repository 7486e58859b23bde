#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "flow/file_list.h"
#include "flow/flow_options.h"

namespace hdlix::flow {

// Reads what a build reads from arguments in the syntax that HDL compilers and simulators
// share, on a command line and in the -f/-F file lists it names:
//   -f FILE, -F FILE                       file lists; inside a -F list, relative paths are
//                                          taken from the list's own directory
//   +incdir+DIR[+DIR...], -I DIR, -IDIR, -incdir DIR, --include-dir DIR
//   +define+NAME[=VALUE][+...], -D NAME[=VALUE], -DNAME[=VALUE], -define NAME[=VALUE]
//   -U NAME, -UNAME
//   -y DIR, -v FILE, +libext+EXT[+...], +libdir+DIR[+...]   library search: kept, not followed
//   --all-branches                         on the command line only
//   anything else not starting with - or + is a source file, a root, in order.
// Options of compilers and simulators that do not change what is included (-sv, -g2012,
// -Wall, --top-module NAME, -o FILE, +librescan and the like) are skipped with their
// arguments. Any other option is skipped with a warning in a list and is an error on the
// command line, where it is more likely a mistyped option of hdlix itself.
class InputReader {
 public:
  explicit InputReader(Environment env = process_environment());

  // Adds what arguments say to options. False, with error() set to one line naming the list
  // and line ("FILE:LINE: why", or just "why" for the command line), when a list is missing
  // or unreadable, an option lacks its argument, a variable is unset or lists name each other
  // in a cycle; options is then only partly filled and must not be used.
  bool read_command_line(const std::vector<std::string>& arguments, FlowOptions& options);

  const std::string& error() const { return error_text; }
  // Whether error() names a list and line, rather than an argument of the command line.
  bool error_in_list() const { return error_names_list; }
  // Warnings for stderr, in order, without a prefix: "FILE:LINE: unknown option '-x',
  // skipped" for each skipped unknown option, then once that library search is kept but not
  // followed.
  const std::vector<std::string>& warnings() const { return warning_lines; }

  // How many arguments an input option starting at word takes, counting itself: 1 for a
  // joined or argument-less option, 2 for one whose argument follows as the next word, 0 when
  // word is not an input option (a root, or an option the reader does not know). Lets a
  // command line tell its own options apart from the inputs around them.
  static std::size_t option_words(std::string_view word, std::string_view next);

 private:
  // One level of reading: the command line, or one list.
  struct Source {
    std::string file;  // empty for the command line
    std::string base;  // prefix of relative paths: empty, or a directory and "/"
  };

  bool read_words(const std::vector<ListWord>& words, const Source& source, FlowOptions& options);
  bool read_list(const std::string& path, bool relative_to_list, const Source& from,
                 std::int32_t line, FlowOptions& options);
  bool fail(const Source& source, std::int32_t line, const std::string& why);
  void warn(const Source& source, std::int32_t line, const std::string& why);

  Environment environment;
  std::string error_text;
  bool error_names_list = false;
  std::vector<std::string> warning_lines;
  // The lists being read, outermost first: identity for the cycle test, and the name given.
  std::vector<std::pair<std::string, std::string>> open_lists;
  bool library_noted = false;
};

}  // namespace hdlix::flow
