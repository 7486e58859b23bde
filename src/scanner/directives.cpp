#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "scanner/byte_scan.h"
#include "scanner/char_class.h"
#include "scanner/conditional_frame.h"
#include "scanner/scanner.h"

namespace hdlix {
namespace {

enum class Directive { Include, Define, Undef, Ifdef, Ifndef, Elsif, Else, Endif, Other };

// Exact, case-sensitive whole-word match.
Directive classify(std::string_view name) {
  using namespace std::string_view_literals;
  switch (name.size()) {
    case 4:
      if (name == "else"sv) return Directive::Else;
      break;
    case 5:
      if (name == "ifdef"sv) return Directive::Ifdef;
      if (name == "endif"sv) return Directive::Endif;
      if (name == "elsif"sv) return Directive::Elsif;
      if (name == "undef"sv) return Directive::Undef;
      break;
    case 6:
      if (name == "define"sv) return Directive::Define;
      if (name == "ifndef"sv) return Directive::Ifndef;
      if (name == "elseif"sv) return Directive::Elsif;
      break;
    case 7:
      if (name == "include"sv) return Directive::Include;
      break;
    default:
      break;
  }
  return Directive::Other;
}

// Cuts the code spans around one directive that the scan runs: the code before it ends where
// its backtick stands, the code after it starts behind whatever its handler consumed, and an
// active `define's whole line is a macro body. Does nothing when nobody asked for spans.
struct CodeSpanMark {
  CodeSpanMark(Scanner& of, std::string_view name, bool runs, bool define)
      : scanner(of), spans(runs ? of.code_spans : nullptr) {
    if (spans == nullptr) return;
    start = scanner.pos - name.size() - 1;
    body = define && (scanner.is_active() || scanner.all_branches);
    spans->close_at(start);
  }
  ~CodeSpanMark() {
    if (spans == nullptr) return;
    if (body) spans->macro_bodies.push_back({start, scanner.pos});
    if (scanner.is_active() || scanner.all_branches) {
      spans->open = true;
      spans->open_at = scanner.pos;
    }
  }
  CodeSpanMark(const CodeSpanMark&) = delete;
  CodeSpanMark& operator=(const CodeSpanMark&) = delete;

  Scanner& scanner;
  CodeSpans* spans;
  std::uint64_t start = 0;
  bool body = false;
};

}  // namespace

void Scanner::dispatch_directive(std::string_view name) {
  const Directive directive = classify(name);
  const CodeSpanMark mark(*this, name, directive != Directive::Other,
                          directive == Directive::Define);
  switch (directive) {
    case Directive::Ifdef:
      handle_ifdef(false);
      return;
    case Directive::Ifndef:
      handle_ifdef(true);
      return;
    case Directive::Elsif:
      handle_elsif();
      return;
    case Directive::Else:
      handle_else();
      return;
    case Directive::Endif:
      handle_endif();
      return;
    default:
      break;
  }
  // Conditionals run everywhere so that nesting is tracked in inactive regions; everything
  // else there only has its line consumed.
  if (!is_active() && !all_branches) {
    // The language skips an inactive region word by word; only a definition takes its line.
    if (!language.conditional_line_continues || directive == Directive::Define) {
      skip_rest_of_line();
    }
    return;
  }
  switch (directive) {
    case Directive::Include:
      handle_include();
      return;
    case Directive::Define:
      handle_define();
      return;
    case Directive::Undef:
      handle_undef();
      return;
    default:
      // Macro uses and other compiler directives have no effect; their operands are
      // tokenized as ordinary text.
      if (language.includes_in_macros) use_macro(name);
      return;
  }
}

bool Scanner::is_active() const { return conditionals.empty() || conditionals.back().active; }

namespace {

// The region around the innermost conditional; the stack must not be empty.
bool enclosing_active(const std::vector<ConditionalFrame>& stack) {
  return stack.size() == 1 || stack[stack.size() - 2].active;
}

}  // namespace

void Scanner::handle_ifdef(bool negate) {
  skip_blanks();
  // The empty name is never defined.
  const bool defined = macros.contains(read_identifier());
  const bool value = defined != negate && is_active();
  conditionals.push_back(ConditionalFrame{value, value, false});
  if (!language.conditional_line_continues) skip_rest_of_line();
}

void Scanner::handle_elsif() {
  if (conditionals.empty() || conditionals.back().else_seen) {
    if (!language.conditional_line_continues) {
      skip_rest_of_line();
      return;
    }
    skip_blanks();
    read_identifier();
    return;
  }
  skip_blanks();
  const bool defined = macros.contains(read_identifier());
  ConditionalFrame& top = conditionals.back();
  if (enclosing_active(conditionals) && !top.taken) {
    top.active = defined;
    top.taken = defined;
  } else {
    top.active = false;
  }
  if (!language.conditional_line_continues) skip_rest_of_line();
}

void Scanner::handle_else() {
  if (conditionals.empty() || conditionals.back().else_seen) return;
  ConditionalFrame& top = conditionals.back();
  top.else_seen = true;
  top.active = enclosing_active(conditionals) && !top.taken;
}

void Scanner::handle_endif() {
  if (!conditionals.empty()) conditionals.pop_back();
}

void Scanner::handle_define() {
  skip_blanks();
  const std::string_view name = read_identifier();
  if (name.empty()) {
    skip_rest_of_line();
    return;
  }
  const char* data = text.data();
  const std::uint64_t size = text.size();
  if (peek() == '(') {
    // The parameter list knows no nesting and may span lines; it is dropped.
    const void* close = std::memchr(data + pos, ')', size - pos);
    advance_to(close == nullptr
                   ? size
                   : static_cast<std::uint64_t>(static_cast<const char*>(close) - data) + 1);
  }
  skip_blanks();

  // The body goes straight into the table: it is complete before anything could look the
  // name up, and the slot's storage usually fits it already.
  std::string& body = macros.define(name);
  byte_scan::LinePosition at = line_position();
  std::uint64_t p = pos;
  while (true) {
    const std::uint64_t lf = byte_scan::find_line_feed(data, p, size);
    if (lf == size) {
      body.append(data + p, size - p);
      p = size;
      break;
    }
    ++at.line;
    at.line_start = lf + 1;
    // Only a backslash read in this body continues it; each segment starts after the
    // previous line feed, so a backslash before p was never part of this line.
    if (lf >= p + 1 && data[lf - 1] == '\\') {
      body.append(data + p, lf - 1 - p);
      p = lf + 1;
      continue;
    }
    if (lf >= p + 2 && data[lf - 1] == '\r' && data[lf - 2] == '\\') {
      body.append(data + p, lf - 2 - p);
      p = lf + 1;
      continue;
    }
    body.append(data + p, lf - p);
    p = lf + 1;
    break;
  }
  move_to(p, at);

  std::size_t length = body.size();
  while (length > 0 && char_class::is(body[length - 1], char_class::blank)) --length;
  body.resize(length);
  // assign(1, c) rather than = "1": g++ 12 -O2 reports a false -Wrestrict on the literal.
  if (body.empty()) body.assign(1, '1');
  if (language.includes_in_macros && body.find("`include") != std::string::npos) {
    ++including_macros;
    std::vector<const std::string*> followed;
    record_body_includes(body, true, {}, followed);
  }
}

void Scanner::handle_undef() {
  skip_blanks();
  const std::string_view name = read_identifier();
  if (!name.empty()) macros.erase(name);
  skip_rest_of_line();
}

void Scanner::handle_include() {
  if (language.include_name_on_later_line) {
    while (!at_end() && char_class::is(peek(), char_class::whitespace)) advance();
  } else {
    skip_blanks();
  }
  if (at_end()) return;
  const char opener = peek();
  char closer;
  if (opener == '"') {
    closer = '"';
  } else if (opener == '<') {
    closer = '>';
  } else {
    if (opener != '`') return;
    if (!language.includes_in_macros) {
      // A name given by a macro is not followed.
      skip_rest_of_line();
      return;
    }
    // A macro whose text is a quoted name; any other is not followed, and the line reads on
    // as the language reads it.
    advance();
    std::string_view quoted;
    if (macro_quoted_name(read_identifier(), quoted)) add_include(quoted);
    return;
  }
  advance();
  // The name lies on one line, so only the column moves.
  const char* data = text.data();
  const std::uint64_t size = text.size();
  const std::uint64_t start = pos;
  const std::uint64_t end = byte_scan::find_either(data, start, size, closer, '\n');
  const std::string_view name(data + start, end - start);
  const bool closed = end < size && data[end] == closer;
  const std::uint64_t consumed = end - start + (closed ? 1 : 0);
  pos += consumed;
  column = static_cast<std::int32_t>(static_cast<std::uint32_t>(column) +
                                     static_cast<std::uint32_t>(consumed));
  if (name.empty()) return;
  // Written out rather than through add_include: this is the path every include takes, and
  // the compiler does not inline a helper with several callers.
  if (includes.capacity() == 0) includes.reserve(8);
  includes.emplace_back(name);
}

namespace {

// How many macros one use is followed into, at most: far more than macros built from macros
// need, and a bound on the stack.
constexpr std::size_t macro_follow_limit = 64;

bool is_whitespace(char c) { return char_class::is(c, char_class::whitespace); }

}  // namespace

bool Scanner::macro_quoted_name(std::string_view name, std::string_view& quoted) const {
  const std::string* body = name.empty() ? nullptr : macros.find(name);
  if (body == nullptr) return false;
  const std::string_view text_of(*body);
  std::size_t open = 0;
  while (open < text_of.size() && is_whitespace(text_of[open])) ++open;
  if (open == text_of.size() || text_of[open] != '"') return false;
  const std::size_t close = text_of.find('"', open + 1);
  if (close == std::string_view::npos || close == open + 1) return false;
  quoted = text_of.substr(open + 1, close - open - 1);
  return true;
}

std::vector<std::string_view> Scanner::quoted_arguments() const {
  std::vector<std::string_view> found;
  const std::string_view all(text);
  std::size_t p = pos;
  while (p < all.size() && char_class::is(all[p], char_class::blank)) ++p;
  if (p == all.size() || all[p] != '(') return found;
  int depth = 0;
  for (; p < all.size(); ++p) {
    const char c = all[p];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) break;
    } else if (c == '"') {
      std::size_t close = p + 1;
      while (close < all.size() && all[close] != '"' && all[close] != '\n') {
        close += all[close] == '\\' ? 2 : 1;
      }
      close = close < all.size() ? close : all.size();
      if (close > p + 1) found.push_back(all.substr(p + 1, close - p - 1));
      p = close;
    }
  }
  return found;
}

void Scanner::use_macro(std::string_view name) {
  if (including_macros == 0) return;
  const std::string* body = macros.find(name);
  if (body == nullptr || body->find('`') == std::string::npos) return;
  std::vector<const std::string*> followed{body};
  record_body_includes(*body, false, quoted_arguments(), followed);
}

// At the definition only quoted names count, and they count there once for every use; at a
// use, the names that only the use can tell: a parameter's quoted arguments (every one of
// them, as the parameter's place is not kept), a macro's quoted text, and what the macros the
// body uses include in turn, each macro once: the arguments are the use's throughout, so a
// second visit would only repeat the first.
void Scanner::record_body_includes(std::string_view body, bool at_definition,
                                   const std::vector<std::string_view>& arguments,
                                   std::vector<const std::string*>& followed) {
  using namespace std::string_view_literals;
  for (std::size_t at = body.find('`'); at != std::string_view::npos; at = body.find('`', at)) {
    std::size_t end = at + 1;
    while (end < body.size() && char_class::is(body[end], char_class::name)) ++end;
    const std::string_view word = body.substr(at + 1, end - at - 1);
    at = end;
    if (word.empty()) continue;
    if (word != "include"sv) {
      if (at_definition || followed.size() >= macro_follow_limit) continue;
      const std::string* inner = macros.find(word);
      if (inner != nullptr && inner->find('`') != std::string::npos &&
          std::find(followed.begin(), followed.end(), inner) == followed.end()) {
        followed.push_back(inner);
        record_body_includes(*inner, false, arguments, followed);
      }
      continue;
    }
    std::size_t p = end;
    while (p < body.size() && is_whitespace(body[p])) ++p;
    if (p == body.size()) continue;
    const char opener = body[p];
    if (opener == '"' || opener == '<') {
      const std::size_t close = body.find(opener == '"' ? '"' : '>', p + 1);
      const std::string_view quoted = body.substr(
          p + 1, close == std::string_view::npos ? std::string_view::npos : close - p - 1);
      if (at_definition && !quoted.empty()) add_include(quoted);
      at = close == std::string_view::npos ? body.size() : close + 1;
      continue;
    }
    if (at_definition) continue;
    if (opener == '`') {
      std::size_t name_end = p + 1;
      while (name_end < body.size() && char_class::is(body[name_end], char_class::name)) {
        ++name_end;
      }
      std::string_view quoted;
      if (macro_quoted_name(body.substr(p + 1, name_end - p - 1), quoted)) add_include(quoted);
      at = name_end;
      continue;
    }
    if (char_class::is(opener, char_class::identifier_start)) {
      for (const std::string_view argument : arguments) add_include(argument);
    }
  }
}

}  // namespace hdlix
