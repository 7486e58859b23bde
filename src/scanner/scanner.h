#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/byte_scan.h"
#include "scanner/char_class.h"
#include "scanner/conditional_frame.h"
#include "scanner/macro_table.h"

namespace hdlix {

// Where the language, as the compilers read it, goes beyond the library's rules. All off in the
// library; only the layer above turns them on, and each is a file's own matter.
struct LanguageRules {
  // A conditional reads only its name, and a directive in an inactive region only its own
  // word (a define its logical line), so that the rest of the line is read on: an `endif or an
  // `include after them on the same line takes effect.
  bool conditional_line_continues = false;
  // An include written in a macro body counts: a quoted name where the macro is defined (so
  // that it counts in every file that can see the macro), a parameter's quoted arguments where
  // the macro is used, and the quoted text of a macro that names an include.
  bool includes_in_macros = false;
  // The name of an include may stand on a later line than the directive.
  bool include_name_on_later_line = false;

  friend bool operator==(const LanguageRules&, const LanguageRules&) = default;
};

// A stretch of a text, [begin, end) in bytes.
struct TextSpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;

  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Where a file's active code lies, for a caller that reads the code itself rather than only
// its directives: the text between directives in active regions, and the whole `define lines
// run there, each in file order. A directive that only uses a macro stays inside its code
// span; its arguments are code.
struct CodeSpans {
  std::vector<TextSpan> code;
  std::vector<TextSpan> macro_bodies;
  // Where the code span being read began, while the scan is in active code.
  bool open = false;
  std::uint64_t open_at = 0;

  void close_at(std::uint64_t end) {
    if (open && end > open_at) code.push_back({open_at, end});
    open = false;
  }
};

// Runs one file's directives over its bytes and collects the names of the active includes.
// It never reads files and never fails; it absorbs malformed text. The text is bytes: nothing
// is decoded, and a 0 byte is an ordinary byte.
class Scanner {
 public:
  Scanner() = default;

  // Takes the text by value so that a freshly read file can be moved in. Rewinds to line 1,
  // column 1 and empties includes and conditionals, but keeps the macros.
  void reset(std::string new_text);
  // Scans the whole text once, running its directives; afterwards pos is at the end.
  void run();
  // The two walks that run chooses between, by what the processor offers; both leave exactly
  // the same state. run_avx2 may be called only when byte_scan::avx2_supported().
  void run_baseline();
  void run_avx2();

  // Character primitives. None fails: reading past the end gives 0 and moves nothing.
  char peek() const { return pos < text.size() ? text[pos] : '\0'; }
  char peek_at(std::uint64_t offset) const {
    return offset < text.size() - pos ? text[pos + offset] : '\0';
  }
  bool at_end() const { return pos == text.size(); }
  char advance();
  // Consumes spaces and tabs only. Neither is a line feed, so only the column moves.
  void skip_blanks() { take_run(char_class::blank); }
  // Consumes letters, digits and "_" (no "$"); the result may be empty or start with a digit.
  // A view into text, valid until text changes.
  std::string_view read_identifier() {
    const std::uint64_t start = pos;
    const std::uint64_t end = byte_scan::find_name_end(text.data(), start, text.size());
    pos = end;
    column = static_cast<std::int32_t>(static_cast<std::uint32_t>(column) +
                                       static_cast<std::uint32_t>(end - start));
    return {text.data() + start, end - start};
  }
  // Consumes up to and including the line feed that ends the logical line; a backslash right
  // before a line feed (or before a carriage return and line feed) continues the line.
  void skip_rest_of_line();
  // Consumes every byte up to offset (or to the end of the text), with the same line and
  // column effect as advancing over each of them.
  void advance_to(std::uint64_t offset);

  // Directives. dispatch_directive starts with pos right behind the name.
  void dispatch_directive(std::string_view name);
  bool is_active() const;
  void handle_ifdef(bool negate);
  void handle_elsif();
  void handle_else();
  void handle_endif();
  void handle_define();
  void handle_undef();
  void handle_include();

  std::string text;
  // Offset of the next byte to read; never passes the end of text.
  std::uint64_t pos = 0;
  // line and column describe the byte at pos: 1 plus the line feeds before it, and 1 plus the
  // bytes since the last one. Only the line feed starts a line.
  std::int32_t line = 1;
  std::int32_t column = 1;
  std::vector<std::string> includes;
  MacroTable macros;
  // Innermost last; no depth limit.
  std::vector<ConditionalFrame> conditionals;
  // Runs `include, `define and `undef in every branch of every conditional, as if active, so
  // that the includes collected are those of any set of defines. Off in the library; the
  // conditional stack is kept exactly as without it.
  bool all_branches = false;
  LanguageRules language;
  // How many of the macros defined so far have an include in their body, counted with
  // includes_in_macros on; while none has, a macro's use is not looked into. Whoever replaces
  // macros sets it for the new ones.
  std::uint32_t including_macros = 0;
  // Filled by reset and run when set; null in the library, whose scans never look at code.
  CodeSpans* code_spans = nullptr;

 private:
  // Consumes the bytes of class cls from pos, none of them a line feed, and returns where
  // they start. The terminating 0 of text is in no class the callers pass, so it stops the
  // loop at the end without a bounds test. It counts in a local: a byte read through char
  // may alias pos, which would be stored back at every step.
  std::uint64_t take_run(std::uint16_t cls) {
    const std::uint64_t start = pos;
    const char* data = text.data();
    std::uint64_t end = start;
    while (char_class::is(data[end], cls)) ++end;
    pos = end;
    column = static_cast<std::int32_t>(static_cast<std::uint32_t>(column) +
                                       static_cast<std::uint32_t>(end - start));
    return start;
  }
  // A use of a macro whose body may include files: records what its includes name.
  void use_macro(std::string_view name);
  void record_body_includes(std::string_view body, bool at_definition,
                            const std::vector<std::string_view>& arguments,
                            std::vector<const std::string*>& followed);
  // The quoted strings in the argument list that follows pos, read but not consumed.
  std::vector<std::string_view> quoted_arguments() const;
  // The quoted text of the macro called name, or null when it is not a quoted name.
  bool macro_quoted_name(std::string_view name, std::string_view& quoted) const;
  void add_include(std::string_view name) {
    // The build takes the list away after each file; room for a typical file's includes at
    // the first one spares the doubling series.
    if (includes.capacity() == 0) includes.reserve(8);
    includes.emplace_back(name);
  }

  // line and column in the form the bulk searches keep them, and back.
  byte_scan::LinePosition line_position() const {
    return {static_cast<std::uint32_t>(line), pos - (static_cast<std::uint32_t>(column) - 1u)};
  }
  void move_to(std::uint64_t offset, byte_scan::LinePosition at) {
    assert(offset >= pos && offset <= text.size());
    pos = offset;
    line = static_cast<std::int32_t>(at.line);
    column = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset - at.line_start) + 1u);
  }
};

}  // namespace hdlix
