#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hdlix::flow {

// An environment variable's value, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
Environment process_environment();

// One argument of a file list, with the line it starts on for messages.
struct ListWord {
  std::string text;
  std::int32_t line = 0;

  friend bool operator==(const ListWord&, const ListWord&) = default;
};

// Cuts the text of a file list into its arguments, the way HDL compilers and simulators read
// their -f files: arguments are separated by any whitespace over any number of lines; "//"
// comments run to the end of the line and "/* */" comments may span lines, both only where an
// argument could start (outside quotes, and not inside a word: "+incdir+a//b" is one
// argument); a line whose first non-blank byte is "#" is a comment; a backslash puts the byte
// after it into the argument as it is (a blank, a quote, a "$"), outside quotes and inside
// double quotes; single or double quotes keep blanks inside an argument and are removed;
// $VAR, ${VAR} and $(VAR) expand from environment everywhere but inside single quotes, and a
// "$" followed by anything else stays as it is. An argument left empty by an expansion is
// dropped unless it was quoted. file names the list in messages. False, with error set to
// "FILE:LINE: why", for an unset variable, an unterminated quote, comment or ${ / $(.
// With quotes Kept, as Icarus reads its lists, quotes and backslashes are bytes of the word
// like any other ("+define+H="a.vh"" defines H as "a.vh", quotes and all).
// With variables Kept, "$" is a byte like any other, for the reader to expand in the arguments
// the compilers expand in (paths) and nowhere else.
enum class ListQuotes { Removed, Kept };
enum class ListVariables { Expanded, Kept };
bool split_file_list(std::string_view text, std::string_view file, const Environment& environment,
                     std::vector<ListWord>& words, std::string& error,
                     ListQuotes quotes = ListQuotes::Removed,
                     ListVariables variables = ListVariables::Expanded);

// word with each $VAR, ${VAR} and $(VAR) replaced by its value from environment, as Verilator
// does to the paths on its command line; a "$" followed by anything else stays as it is.
// False, with error set to why, for an unset variable or an unterminated ${ / $(.
bool expand_variables(std::string_view word, const Environment& environment, std::string& out,
                      std::string& error);

}  // namespace hdlix::flow
