/*
 * Walks source text byte by byte and gathers the included names, the macros left defined and the
 * conditionals left open. run() draws tokens from lex_token() until the text is used up; comments
 * and strings are consumed whole, so a backtick inside them starts no directive. A backtick name
 * goes to dispatch(), which updates the conditional stack and the macros or hands over to the
 * include and define handlers. Macros that should stand beforehand are put in before run(), and
 * the results are read from the public fields after it.
 */
#pragma once

// A second reading of the scanner's rules, written for the fuzz target only: one byte at a
// time, with no bulk searches and no tables, so slow and plain that it can be checked against
// the rules line by line. The scanner fuzzer runs both over every input and requires that
// they end in the same state.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/conditional_frame.h"

namespace hdlix::fuzz {

class PlainScanner {
 public:
  explicit PlainScanner(std::string_view bytes) : text(bytes) {}

  void run() {
    if (at_end()) return;
    while (lex_token() && !at_end()) {
    }
  }

  // A view, not a copy: the caller's bytes must outlive the scan.
  std::string_view text;
  std::size_t pos = 0;
  std::int64_t line = 1;
  std::int64_t column = 1;
  // In order of appearance, duplicates kept.
  std::vector<std::string> includes;
  std::map<std::string, std::string> macros;
  std::vector<ConditionalFrame> conditionals;
  // Every branch acts as if active; set before run.
  bool all_branches = false;

 private:
  // Plain ASCII ranges, so a byte of 0x80 or above is never part of a name.
  static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_hex(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  }
  static bool is_name(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool one_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

  bool at_end() const { return pos == text.size(); }
  // The byte k places ahead, or 0 past the end.
  char at(std::size_t k = 0) const { return pos + k < text.size() ? text[pos + k] : '\0'; }
  // The only place that moves pos, which keeps line and column in step with it. Columns count
  // bytes, so a tab adds one.
  char advance() {
    if (at_end()) return '\0';
    const char c = text[pos++];
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    return c;
  }

  // False at the end of the text (the End token), true after any other token.
  bool lex_token() {
    while (!at_end() && is_space(at())) advance();
    if (at_end()) return false;
    const char b = at();
    if (b == '/' && at(1) == '/') {
      advance();
      advance();
      while (!at_end() && advance() != '\n') {
      }
    } else if (b == '/' && at(1) == '*') {
      advance();
      advance();
      while (!at_end()) {
        if (at() == '*' && at(1) == '/' && pos + 1 < text.size()) {
          advance();
          advance();
          break;
        }
        advance();
      }
    } else if (b == '`') {
      advance();
      std::string name;
      while (!at_end() && is_name(at())) name += advance();
      if (!name.empty()) dispatch(name);
    } else if (b == '"') {
      advance();
      while (!at_end()) {
        const char c = at();
        if (c == '"') {
          advance();
          break;
        }
        // An unclosed string stops before the line feed, but a line feed right after a backslash
        // is consumed below as escaped and the string goes on.
        if (c == '\n') break;
        advance();
        if (c == '\\' && !at_end()) advance();
      }
    } else if (is_digit(b)) {
      while (!at_end()) {
        const char c = at();
        if (c == '\'' || is_digit(c) || c == '_') {
          advance();
          // The base letter after the quote belongs to the number: 8'hFF is one token, because h
          // is taken here and FF as hex digits.
          if (c == '\'' && !at_end() && one_of(at(), "BDHOSbdhos")) advance();
        } else if (is_hex(c) || one_of(c, "?xXzZ")) {
          advance();
        } else {
          break;
        }
      }
    } else if (is_letter(b) || b == '_' || b == '$') {
      while (!at_end() && (is_name(at()) || at() == '$')) advance();
    } else {
      advance();
    }
    return true;
  }

  bool is_active() const { return conditionals.empty() || conditionals.back().active; }
  // Needs at least one open conditional, since the index would wrap on an empty stack. The
  // outermost frame counts as enclosed by active text.
  bool enclosing_active() const {
    return conditionals.size() == 1 || conditionals[conditionals.size() - 2].active;
  }
  bool defined(const std::string& name) const { return !name.empty() && macros.count(name); }

  void skip_blanks() {
    while (!at_end() && (at() == ' ' || at() == '\t')) advance();
  }
  std::string read_identifier() {
    std::string name;
    while (!at_end() && is_name(at())) name += advance();
    return name;
  }
  // True when a backslash continuation starts here: it consumes it.
  bool skip_continuation() {
    if (at() == '\\' && at(1) == '\n' && pos + 1 < text.size()) {
      advance();
      advance();
      return true;
    }
    if (at() == '\\' && at(1) == '\r' && at(2) == '\n' && pos + 2 < text.size()) {
      advance();
      advance();
      advance();
      return true;
    }
    return false;
  }
  // Consumes the line feed too; a backslash continuation carries the skip on to the next line.
  void skip_rest_of_line() {
    while (!at_end()) {
      if (at() == '\n') {
        advance();
        return;
      }
      if (!skip_continuation()) advance();
    }
  }

  void dispatch(const std::string& name) {
    const bool active = is_active();
    // With all_branches, directives act everywhere; conditionals still follow the macros.
    const bool acting = active || all_branches;
    if (name == "include" || name == "define" || name == "undef") {
      if (!acting) {
        skip_rest_of_line();
      } else if (name == "include") {
        handle_include();
      } else if (name == "define") {
        handle_define();
      } else {
        skip_blanks();
        const std::string undefined = read_identifier();
        if (!undefined.empty()) macros.erase(undefined);
        skip_rest_of_line();
      }
    } else if (name == "ifdef" || name == "ifndef") {
      skip_blanks();
      const bool is_defined = defined(read_identifier());
      const bool value = (name == "ifdef" ? is_defined : !is_defined) && active;
      // Pushed even in inactive text, so that the matching endif pops this frame and not an outer
      // one.
      conditionals.push_back({value, value, false});
      skip_rest_of_line();
    } else if (name == "elsif" || name == "elseif") {
      if (conditionals.empty() || conditionals.back().else_seen) {
        skip_rest_of_line();
        return;
      }
      skip_blanks();
      const bool is_defined = defined(read_identifier());
      ConditionalFrame& top = conditionals.back();
      // At most one branch of a chain becomes active: with A and B both defined, "ifdef A" sets
      // taken, so "elsif B" stays inactive.
      if (enclosing_active() && !top.taken) {
        top.active = is_defined;
        top.taken = is_defined;
      } else {
        top.active = false;
      }
      skip_rest_of_line();
    } else if (name == "else") {
      // The rest of the line is not skipped here or at endif, so text after either on the same
      // line is still lexed.
      if (conditionals.empty() || conditionals.back().else_seen) return;
      ConditionalFrame& top = conditionals.back();
      top.else_seen = true;
      top.active = enclosing_active() && !top.taken;
    } else if (name == "endif") {
      if (!conditionals.empty()) conditionals.pop_back();
    } else if (!acting) {
      // In inactive text any other backtick name drops its whole line; in active text only the
      // name is consumed.
      skip_rest_of_line();
    }
  }

  void handle_define() {
    skip_blanks();
    const std::string name = read_identifier();
    if (name.empty()) {
      skip_rest_of_line();
      return;
    }
    // Only a parenthesis directly after the name opens a parameter list. It is dropped up to the
    // first closing one, across line feeds if need be.
    if (at() == '(' && !at_end()) {
      while (!at_end() && advance() != ')') {
      }
    }
    skip_blanks();
    std::string body;
    while (!at_end()) {
      if (at() == '\n') {
        advance();
        break;
      }
      // A continuation adds nothing to the body: "a", backslash, line feed, "b" is stored as "ab".
      if (!skip_continuation()) body += advance();
    }
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.pop_back();
    macros[name] = body.empty() ? "1" : body;
  }

  void handle_include() {
    skip_blanks();
    if (at_end()) return;
    const char open = at();
    // A name given through a macro is not expanded, so nothing is recorded.
    if (open == '`') {
      skip_rest_of_line();
      return;
    }
    if (open != '"' && open != '<') return;
    const char close = open == '"' ? '"' : '>';
    advance();
    std::string name;
    // Without a closing delimiter the name is whatever stands before the line feed, which is left
    // for lex_token().
    while (!at_end() && at() != '\n') {
      const char c = advance();
      if (c == close) break;
      name += c;
    }
    if (!name.empty()) includes.push_back(name);
  }
};

}  // namespace hdlix::fuzz
