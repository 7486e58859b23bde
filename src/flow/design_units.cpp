#include "flow/design_units.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hdlix::flow {
namespace {

using namespace std::string_view_literals;

// The reserved words of Verilog and SystemVerilog, sorted to be read: none of them
// names a unit, and a declaration is told by them.
// clang-format off
constexpr std::array keywords{
    "accept_on"sv,    "alias"sv,         "always"sv,        "always_comb"sv,   "always_ff"sv,
    "always_latch"sv, "and"sv,           "assert"sv,        "assign"sv,        "assume"sv,
    "automatic"sv,    "before"sv,        "begin"sv,         "bind"sv,          "bins"sv,
    "binsof"sv,       "bit"sv,           "break"sv,         "buf"sv,           "bufif0"sv,
    "bufif1"sv,       "byte"sv,          "case"sv,          "casex"sv,         "casez"sv,
    "cell"sv,         "chandle"sv,       "checker"sv,       "class"sv,         "clocking"sv,
    "cmos"sv,         "config"sv,        "const"sv,         "constraint"sv,    "context"sv,
    "continue"sv,     "cover"sv,         "covergroup"sv,    "coverpoint"sv,    "cross"sv,
    "deassign"sv,     "default"sv,       "defparam"sv,      "design"sv,        "disable"sv,
    "dist"sv,         "do"sv,            "edge"sv,          "else"sv,          "end"sv,
    "endcase"sv,      "endchecker"sv,    "endclass"sv,      "endclocking"sv,   "endconfig"sv,
    "endfunction"sv,  "endgenerate"sv,   "endgroup"sv,      "endinterface"sv,  "endmodule"sv,
    "endpackage"sv,   "endprimitive"sv,  "endprogram"sv,    "endproperty"sv,   "endsequence"sv,
    "endspecify"sv,   "endtable"sv,      "endtask"sv,       "enum"sv,          "event"sv,
    "eventually"sv,   "expect"sv,        "export"sv,        "extends"sv,       "extern"sv,
    "final"sv,        "first_match"sv,   "for"sv,           "force"sv,         "foreach"sv,
    "forever"sv,      "fork"sv,          "forkjoin"sv,      "function"sv,      "generate"sv,
    "genvar"sv,       "global"sv,        "highz0"sv,        "highz1"sv,        "if"sv,
    "iff"sv,          "ifnone"sv,        "ignore_bins"sv,   "illegal_bins"sv,  "implements"sv,
    "implies"sv,      "import"sv,        "incdir"sv,        "include"sv,       "initial"sv,
    "inout"sv,        "input"sv,         "inside"sv,        "instance"sv,      "int"sv,
    "integer"sv,      "interconnect"sv,  "interface"sv,     "intersect"sv,     "join"sv,
    "join_any"sv,     "join_none"sv,     "large"sv,         "let"sv,           "liblist"sv,
    "library"sv,      "local"sv,         "localparam"sv,    "logic"sv,         "longint"sv,
    "macromodule"sv,  "matches"sv,       "medium"sv,        "modport"sv,       "module"sv,
    "nand"sv,         "negedge"sv,       "nettype"sv,       "new"sv,           "nexttime"sv,
    "nmos"sv,         "nor"sv,           "noshowcancelled"sv, "not"sv,         "notif0"sv,
    "notif1"sv,       "null"sv,          "or"sv,            "output"sv,        "package"sv,
    "packed"sv,       "parameter"sv,     "pmos"sv,          "posedge"sv,       "primitive"sv,
    "priority"sv,     "program"sv,       "property"sv,      "protected"sv,     "pull0"sv,
    "pull1"sv,        "pulldown"sv,      "pullup"sv,        "pulsestyle_ondetect"sv,
    "pulsestyle_onevent"sv, "pure"sv,    "rand"sv,          "randc"sv,         "randcase"sv,
    "randsequence"sv, "rcmos"sv,         "real"sv,          "realtime"sv,      "ref"sv,
    "reg"sv,          "reject_on"sv,     "release"sv,       "repeat"sv,        "restrict"sv,
    "return"sv,       "rnmos"sv,         "rpmos"sv,         "rtran"sv,         "rtranif0"sv,
    "rtranif1"sv,     "s_always"sv,      "s_eventually"sv,  "s_nexttime"sv,    "s_until"sv,
    "s_until_with"sv, "scalared"sv,      "sequence"sv,      "shortint"sv,      "shortreal"sv,
    "showcancelled"sv, "signed"sv,       "small"sv,         "soft"sv,          "solve"sv,
    "specify"sv,      "specparam"sv,     "static"sv,        "std"sv,           "string"sv,
    "strong"sv,       "strong0"sv,       "strong1"sv,       "struct"sv,        "super"sv,
    "supply0"sv,      "supply1"sv,       "sync_accept_on"sv, "sync_reject_on"sv, "table"sv,
    "tagged"sv,       "task"sv,          "this"sv,          "throughout"sv,    "time"sv,
    "timeprecision"sv, "timeunit"sv,     "tran"sv,          "tranif0"sv,       "tranif1"sv,
    "tri"sv,          "tri0"sv,          "tri1"sv,          "triand"sv,        "trior"sv,
    "trireg"sv,       "type"sv,          "typedef"sv,       "union"sv,         "unique"sv,
    "unique0"sv,      "unsigned"sv,      "until"sv,         "until_with"sv,    "untyped"sv,
    "use"sv,          "uwire"sv,         "var"sv,           "vectored"sv,      "virtual"sv,
    "void"sv,         "wait"sv,          "wait_order"sv,    "wand"sv,          "weak"sv,
    "weak0"sv,        "weak1"sv,         "while"sv,         "wildcard"sv,      "wire"sv,
    "with"sv,         "within"sv,        "wor"sv,           "xnor"sv,          "xor"sv,
};
// clang-format on

// The reserved words in an open-addressing table: every identifier of the code is looked up,
// and most are no keyword, which a probe usually tells from the length alone.
class KeywordTable {
 public:
  KeywordTable() {
    for (const std::string_view word : keywords) {
      std::size_t slot = hash(word);
      while (!slots[slot].empty()) slot = (slot + 1) & mask;
      slots[slot] = word;
    }
  }
  bool contains(std::string_view word) const {
    if (word.size() < 2 || word.size() > longest) return false;
    for (std::size_t slot = hash(word); !slots[slot].empty(); slot = (slot + 1) & mask) {
      if (slots[slot] == word) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t mask = 1023;
  static constexpr std::size_t longest = 19;
  static std::size_t hash(std::string_view word) {
    std::uint32_t h = 2166136261u;
    for (const char c : word) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h & mask;
  }
  std::array<std::string_view, mask + 1> slots{};
};

const KeywordTable keyword_table;

bool is_keyword(std::string_view word) { return keyword_table.contains(word); }

enum class Kind : unsigned char {
  Name,        // a plain identifier not yet told from a keyword
  Identifier,  // plain or escaped (without its backslash)
  Keyword,
  Scope,  // ::
  Hash,   // # alone; ## is Other
  Dot,
  Colon,
  Macro,  // `name, `` and the like: a macro use breaks a pattern
  Other,  // numbers, $names, every other punctuation
};

struct Word {
  Kind kind = Kind::Other;
  std::string_view text;
};

// What each byte can start or continue, looked up once per byte.
enum ByteClass : unsigned char { Space = 1, NameStart = 2, NameByte = 4 };

constexpr std::array<unsigned char, 256> byte_classes = [] {
  std::array<unsigned char, 256> classes{};
  for (const unsigned char c : std::string_view(" \t\n\r\f\v")) classes[c] = Space;
  for (unsigned c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (letter) classes[c] = NameStart | NameByte;
    if ((c >= '0' && c <= '9') || c == '$') classes[c] = NameByte;
  }
  return classes;
}();

bool is_name_byte(char c) { return (byte_classes[static_cast<unsigned char>(c)] & NameByte) != 0; }

bool is_space(char c) { return byte_classes[static_cast<unsigned char>(c)] == Space; }

// The end of the run of name bytes starting at p, 16 bytes at a time where 16 bytes of text
// remain: identifiers are most of the bytes a scan of code passes.
std::size_t name_end(const char* data, std::size_t p, std::size_t size) {
#if defined(__SSE2__)
  while (p + 16 <= size) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    // Letters folded to lower case, then each range by two signed compares.
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('$')));
    const __m128i name = _mm_or_si128(_mm_or_si128(letter, digit), other);
    const unsigned outside = ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xffffu;
    if (outside != 0) return p + static_cast<std::size_t>(__builtin_ctz(outside));
    p += 16;
  }
#endif
  while (p < size && is_name_byte(data[p])) ++p;
  return p;
}

// Appends word unless it is punctuation after punctuation: no pattern looks at more than one
// separator, so a run of them is kept as one, which spares most of the list's entries.
void push_word(std::vector<Word>& out, Kind kind, std::string_view text) {
  if (kind == Kind::Other && !out.empty() && out.back().kind == Kind::Other) return;
  out.push_back({kind, text});
}

// Cuts [begin, end) of text into words, appending to out; comments and strings vanish.
void cut_words(std::string_view text, std::size_t begin, std::size_t end, std::vector<Word>& out) {
  const char* data = text.data();
  std::size_t p = begin;
  while (p < end) {
    const char c = data[p];
    const unsigned char byte_class = byte_classes[static_cast<unsigned char>(c)];
    if (byte_class == Space) {
      ++p;
      continue;
    }
    const std::size_t start = p;
    if ((byte_class & NameStart) != 0) {
      // Bounded by the text, not the span: a span ends before a directive's backtick, after a
      // line feed or at the end of the text, never inside a name.
      p = name_end(data, p + 1, text.size());
      out.push_back({Kind::Name, text.substr(start, p - start)});
      continue;
    }
    if (c == '/' && p + 1 < end && data[p + 1] == '/') {
      const void* line_feed = std::memchr(data + p, '\n', end - p);
      p = line_feed == nullptr
              ? end
              : static_cast<std::size_t>(static_cast<const char*>(line_feed) - data);
      continue;
    }
    if (c == '/' && p + 1 < end && data[p + 1] == '*') {
      p += 2;
      for (;;) {
        const void* star = std::memchr(data + p, '*', end - p);
        if (star == nullptr) {
          p = end;
          break;
        }
        p = static_cast<std::size_t>(static_cast<const char*>(star) - data) + 1;
        if (p < end && data[p] == '/') {
          ++p;
          break;
        }
      }
      continue;
    }
    if (c == '"') {
      ++p;
      while (p < end && data[p] != '"' && data[p] != '\n') p += data[p] == '\\' ? 2 : 1;
      p = std::min(end, p + 1);
      continue;
    }
    if (c == '\\') {
      // An escaped name runs to white space; a backslash before a line feed continues a
      // macro body.
      ++p;
      while (p < end && !is_space(data[p])) ++p;
      if (p > start + 1) push_word(out, Kind::Identifier, text.substr(start + 1, p - start - 1));
      continue;
    }
    if (c == '`') {
      ++p;
      while (p < end && is_name_byte(data[p])) ++p;
      push_word(out, Kind::Macro, text.substr(start, p - start));
      continue;
    }
    if ((byte_class & NameByte) != 0) {
      // A number or a $name.
      while (p < end && is_name_byte(data[p])) ++p;
      push_word(out, Kind::Other, text.substr(start, p - start));
      continue;
    }
    if (c == '\'') {
      // A based number's digits ('hFF, 'sb1) would otherwise read as a name.
      ++p;
      if (p < end && (data[p] == 's' || data[p] == 'S')) ++p;
      if (p < end && std::string_view("bBoOdDhH").find(data[p]) != std::string_view::npos) {
        ++p;
        while (p < end && is_space(data[p])) ++p;
        while (p < end && (is_name_byte(data[p]) || data[p] == '?')) ++p;
      }
      push_word(out, Kind::Other, text.substr(start, p - start));
      continue;
    }
    ++p;
    Kind kind = Kind::Other;
    if (c == ':') {
      if (p < end && data[p] == ':') {
        ++p;
        kind = Kind::Scope;
      } else {
        kind = Kind::Colon;
      }
    } else if (c == '#') {
      if (p < end && data[p] == '#') {
        ++p;
      } else {
        kind = Kind::Hash;
      }
    } else if (c == '.') {
      kind = Kind::Dot;
    }
    push_word(out, kind, text.substr(start, p - start));
  }
}

void add_once(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

bool declares(std::string_view word, UnitKind& kind) {
  if (word == "module"sv || word == "macromodule"sv) {
    kind = UnitKind::Module;
  } else if (word == "interface"sv) {
    kind = UnitKind::Interface;
  } else if (word == "program"sv) {
    kind = UnitKind::Program;
  } else if (word == "package"sv) {
    kind = UnitKind::Package;
  } else if (word == "primitive"sv) {
    kind = UnitKind::Primitive;
  } else if (word == "checker"sv) {
    kind = UnitKind::Checker;
  } else {
    return false;
  }
  return true;
}

// Reads declarations and references from words. A name right behind "." or "::" is a member,
// and a label behind "begin :", "fork :" or "end... :" is a block's name: neither names a unit.
void read_words(std::vector<Word>& words, std::vector<DeclaredUnit>* declared,
                std::vector<std::string>& packages, std::vector<std::string>& instances) {
  const std::size_t count = words.size();
  // Most names are followed by punctuation that starts no pattern; only the others are looked
  // up among the keywords, once.
  const auto kind_at = [&](std::size_t i) {
    if (i >= count) return Kind::Other;
    Word& word = words[i];
    if (word.kind == Kind::Name)
      word.kind = is_keyword(word.text) ? Kind::Keyword : Kind::Identifier;
    return word.kind;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (words[i].kind == Kind::Name) {
      const Kind next = i + 1 < count ? words[i + 1].kind : Kind::Other;
      if (next != Kind::Name && next != Kind::Identifier && next != Kind::Hash &&
          next != Kind::Scope && next != Kind::Dot) {
        continue;
      }
    }
    const Kind kind_here = kind_at(i);
    const Word& word = words[i];
    if (kind_here == Kind::Keyword) {
      UnitKind kind;
      if (declared == nullptr || !declares(word.text, kind)) continue;
      // "virtual interface x", "extern module m (...);" and "interface class c" declare none.
      if (i > 0 && kind_at(i - 1) == Kind::Keyword &&
          (words[i - 1].text == "virtual"sv || words[i - 1].text == "extern"sv)) {
        continue;
      }
      std::size_t n = i + 1;
      if (kind_at(n) == Kind::Keyword &&
          (words[n].text == "static"sv || words[n].text == "automatic"sv)) {
        ++n;
      }
      if (kind_at(n) != Kind::Identifier) continue;
      const std::string_view name = words[n].text;
      const bool known = std::any_of(declared->begin(), declared->end(),
                                     [&](const DeclaredUnit& unit) { return unit.name == name; });
      if (!known) declared->push_back({std::string(name), kind});
      i = n;
      continue;
    }
    if (word.kind != Kind::Identifier) continue;
    if (i > 0) {
      const Kind before = words[i - 1].kind;
      if (before == Kind::Dot || before == Kind::Scope) continue;
      if (before == Kind::Colon && i > 1 && kind_at(i - 2) == Kind::Keyword) {
        const std::string_view opener = words[i - 2].text;
        if (opener == "begin"sv || opener == "fork"sv || opener.starts_with("end"sv)) continue;
      }
    }
    const Kind next = kind_at(i + 1);
    if (next == Kind::Scope) {
      add_once(packages, word.text);
    } else if (next == Kind::Hash || next == Kind::Identifier ||
               (next == Kind::Dot && kind_at(i + 2) == Kind::Identifier &&
                kind_at(i + 3) == Kind::Identifier)) {
      add_once(instances, word.text);
    }
  }
}

}  // namespace

FileUnits extract_units(std::string_view text, const CodeSpans& spans) {
  FileUnits units;
  // One list per thread serves every file; a file's words are gone once its units are read.
  thread_local std::vector<Word> words;
  words.clear();
  for (const TextSpan& span : spans.code) {
    cut_words(text, span.begin, std::min<std::size_t>(span.end, text.size()), words);
  }
  read_words(words, &units.declared, units.packages, units.instances);
  for (const TextSpan& span : spans.macro_bodies) {
    words.clear();
    cut_words(text, span.begin, std::min<std::size_t>(span.end, text.size()), words);
    // The directive and the macro's name, and its parameter list when one follows the name
    // directly, are no part of the body.
    std::size_t skip = words.size() >= 2 ? 2 : words.size();
    const std::size_t after_name =
        skip == 2
            ? static_cast<std::size_t>(words[1].text.data() - text.data()) + words[1].text.size()
            : 0;
    if (skip == 2 && after_name < span.end && text[after_name] == '(') {
      // As the scanner reads it: the list ends at the first ')', whatever the words around it.
      const std::size_t close = text.find(')', after_name);
      const std::size_t body = close == std::string_view::npos ? span.end : close + 1;
      while (skip < words.size() &&
             static_cast<std::size_t>(words[skip].text.data() - text.data()) < body) {
        ++skip;
      }
    }
    words.erase(words.begin(),
                words.begin() + static_cast<std::ptrdiff_t>(std::min(skip, words.size())));
    read_words(words, nullptr, units.macro_packages, units.macro_instances);
  }
  return units;
}

}  // namespace hdlix::flow
