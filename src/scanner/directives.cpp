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
    skip_rest_of_line();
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
  const bool defined = macros.contains(take_identifier());
  const bool value = defined != negate && is_active();
  conditionals.push_back(ConditionalFrame{value, value, false});
  skip_rest_of_line();
}

void Scanner::handle_elsif() {
  if (conditionals.empty() || conditionals.back().else_seen) {
    skip_rest_of_line();
    return;
  }
  skip_blanks();
  const bool defined = macros.contains(take_identifier());
  ConditionalFrame& top = conditionals.back();
  if (enclosing_active(conditionals) && !top.taken) {
    top.active = defined;
    top.taken = defined;
  } else {
    top.active = false;
  }
  skip_rest_of_line();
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
  const std::string_view name = take_identifier();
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
}

void Scanner::handle_undef() {
  skip_blanks();
  const std::string_view name = take_identifier();
  if (!name.empty()) macros.erase(name);
  skip_rest_of_line();
}

void Scanner::handle_include() {
  skip_blanks();
  if (at_end()) return;
  const char opener = peek();
  char closer;
  if (opener == '"') {
    closer = '"';
  } else if (opener == '<') {
    closer = '>';
  } else {
    // A name given by a macro is not followed.
    if (opener == '`') skip_rest_of_line();
    return;
  }
  advance();
  // The name lies on one line, so only the column moves.
  const char* data = text.data();
  const std::uint64_t size = text.size();
  const std::uint64_t start = pos;
  std::uint64_t end = start;
  while (end < size && data[end] != closer && data[end] != '\n') ++end;
  const std::string_view name(data + start, end - start);
  const bool closed = end < size && data[end] == closer;
  const std::uint64_t consumed = end - start + (closed ? 1 : 0);
  pos += consumed;
  column = static_cast<std::int32_t>(static_cast<std::uint32_t>(column) +
                                     static_cast<std::uint32_t>(consumed));
  if (name.empty()) return;
  // The build takes the list away after each file; room for a typical file's includes at the
  // first one spares the doubling series.
  if (includes.capacity() == 0) includes.reserve(8);
  includes.emplace_back(name);
}

}  // namespace hdlix
