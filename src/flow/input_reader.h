#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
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
//   --include-dir=DIR                      the same as --include-dir DIR
//   --all-branches                         on the command line only; "--all-branches=X" is
//                                          refused, not taken for the flag
//   anything else not starting with - or + is a source file, a root, in order.
// Options of compilers and simulators that do not change what is included (-sv, -g2012,
// -Wall, --top-module NAME, -o FILE, +librescan and the like) are skipped with their
// arguments. Any other option is skipped with a warning in a list and is an error on the
// command line, where it is more likely a mistyped option of hdlix itself. In a list, the word
// after such an option is read as a source when it has a source's extension or names an
// existing file, and is otherwise skipped as the option's argument; the warning says which.
// In a list, $VAR, ${VAR} and $(VAR) expand in paths (roots, lists, include and library
// directories, -v files) and nowhere else: a macro's value keeps its "$" ("+define+
// SAY=$display"), as the compilers keep it.
// Lists nest to any depth: they are read from a stack kept on the heap.
// With --compiler, what that compiler reads its own way: Verilator takes "+incdir+a+b" for the
// one directory "a+b" and expands $VAR, ${VAR} and $(VAR) in the paths on the command line as
// in its lists; Icarus keeps a list's quotes and backslashes as bytes of the word, and opens a
// list named in a list (with -f or -c) from that list's directory.
class InputReader {
 public:
  explicit InputReader(Environment env = process_environment());

  // Adds what arguments say to options. False, with error() set to one line naming the list
  // and line ("FILE:LINE: why", or just "why" for the command line), when a list is missing
  // or unreadable, an option lacks its argument, a variable is unset or lists name each other
  // in a cycle; options is then only partly filled and must not be used. Where each root was
  // named goes to options.root_origins.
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
  // A source being read, with its words and where reading has got to.
  struct Frame {
    Source source;
    std::vector<ListWord> words;
    std::size_t next = 0;
    std::string identity;    // of a list, for the cycle test; empty for the command line
    std::uint32_t list = 0;  // 1 + the list's index in FlowOptions::lists; 0: command line
    bool variables = false;  // whether a path may hold a variable to expand
  };

  // A list larger than this is refused rather than read: no list of sources comes near it,
  // and a device or a pipe without end would otherwise take every byte of memory.
  static constexpr std::size_t max_list_bytes = std::size_t{1} << 30;

  // Reads the next word of the top frame, with its arguments; may push a list's frame.
  bool read_word(std::vector<Frame>& frames, FlowOptions& options);
  bool open_list(const std::string& path, bool relative_to_list, std::int32_t line,
                 std::vector<Frame>& frames, FlowOptions& options);
  bool fail(const Source& source, std::int32_t line, const std::string& why);
  void warn(const Source& source, std::int32_t line, const std::string& why);

  Environment environment;
  std::string error_text;
  bool error_names_list = false;
  std::vector<std::string> warning_lines;
  // The identities of the lists being read, for the cycle test.
  std::unordered_set<std::string> open_identities;
  bool library_noted = false;
  // The command line's --compiler, taken before any word is read: it decides how the words
  // before it read too.
  Compiler compiler = Compiler::None;
};

// Whether path's extension is one of HDL sources (.v, .sv, .vh, .svh and the like).
bool names_hdl_source(std::string_view path);
// Whether path's extension is one of file lists (.f, .vc, .flist and the like).
bool names_file_list(std::string_view path);

}  // namespace hdlix::flow
