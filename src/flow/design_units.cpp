#include "flow/design_units.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "flow/unit_words.h"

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

// Whether n bytes (at least two) are the same, in a few overlapping loads rather than a call to
// memcmp: most names that reach the table are keywords, each compared once where it hashes.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  const auto equal_at = [&]<typename Word>(std::size_t at, Word) {
    Word x;
    Word y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x == y;
  };
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      if (!equal_at(at, std::uint64_t{})) return false;
    }
    return equal_at(n - 8, std::uint64_t{});
  }
  if (n >= 4) return equal_at(0, std::uint32_t{}) && equal_at(n - 4, std::uint32_t{});
  return equal_at(0, std::uint16_t{}) && equal_at(n - 2, std::uint16_t{});
}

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
      if (slots[slot].size() == word.size() &&
          same_bytes(slots[slot].data(), word.data(), word.size()))
        return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t mask = 1023;
  static constexpr std::size_t longest = 19;
  // The length and three bytes tell the words apart well enough, and cost the same for a long
  // name as for a short one; a word is at least two bytes long when it gets here.
  static std::size_t hash(std::string_view word) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(word[i]));
    };
    const std::uint32_t h = static_cast<std::uint32_t>(word.size()) * 0x9E3779B1u ^
                            byte(0) * 0x85EBCA77u ^ byte(1) * 0xC2B2AE3Du ^
                            byte(word.size() - 1) * 0x27D4EB2Fu;
    return (h ^ (h >> 15)) & mask;
  }
  std::array<std::string_view, mask + 1> slots{};
};

const KeywordTable keyword_table;

bool is_keyword(std::string_view word) { return keyword_table.contains(word); }

using unit_words::cut_linked_words_into;
using unit_words::Kind;
using unit_words::Word;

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
// The patterns look at most three words ahead: words holds three punctuation words past count,
// so that they look without a bound.
void read_words(Word* words, std::size_t count, std::vector<DeclaredUnit>* declared,
                std::vector<std::string>& packages, std::vector<std::string>& instances) {
  // Most names are followed by punctuation that starts no pattern; only the others are looked
  // up among the keywords, once.
  const auto kind_at = [&](std::size_t i) {
    Word& word = words[i];
    if (word.kind == Kind::Name)
      word.kind = is_keyword(word.text) ? Kind::Keyword : Kind::Identifier;
    return word.kind;
  };
  const auto bit = [](Kind kind) { return 1u << static_cast<unsigned>(kind); };
  const unsigned links =
      bit(Kind::Name) | bit(Kind::Identifier) | bit(Kind::Hash) | bit(Kind::Scope) | bit(Kind::Dot);
  const unsigned named = bit(Kind::Identifier) | bit(Kind::Keyword);
  for (std::size_t i = 0; i < count; ++i) {
    Word& word = words[i];
    if (word.kind == Kind::Name) {
      if ((links & bit(words[i + 1].kind)) == 0) continue;
      word.kind = is_keyword(word.text) ? Kind::Keyword : Kind::Identifier;
    } else if ((named & bit(word.kind)) == 0) {
      continue;
    }
    const Kind kind_here = word.kind;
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
  // One store per thread serves every file; a file's words are gone once its units are read,
  // and the store's elements are written over by the next.
  thread_local std::vector<Word> store;
  // Three punctuation words behind the last, for the patterns' look ahead.
  const auto end_words = [&](std::size_t n) {
    if (store.size() < n + 3) store.resize(n + 3);
    std::fill_n(store.begin() + static_cast<std::ptrdiff_t>(n), 3, Word{});
  };
  std::size_t count = 0;
  for (const TextSpan& span : spans.code) {
    count = cut_linked_words_into(text, span.begin, std::min<std::size_t>(span.end, text.size()),
                                  store, count);
  }
  end_words(count);
  read_words(store.data(), count, &units.declared, units.packages, units.instances);
  for (const TextSpan& span : spans.macro_bodies) {
    count = cut_linked_words_into(text, span.begin, std::min<std::size_t>(span.end, text.size()),
                                  store, 0);
    const Word* words = store.data();
    // The directive and the macro's name, and its parameter list when one follows the name
    // directly, are no part of the body.
    std::size_t skip = count >= 2 ? 2 : count;
    const std::size_t after_name =
        skip == 2
            ? static_cast<std::size_t>(words[1].text.data() - text.data()) + words[1].text.size()
            : 0;
    if (skip == 2 && after_name < span.end && text[after_name] == '(') {
      // As the scanner reads it: the list ends at the first ')', whatever the words around it.
      const std::size_t close = text.find(')', after_name);
      const std::size_t body = close == std::string_view::npos ? span.end : close + 1;
      while (skip < count &&
             static_cast<std::size_t>(words[skip].text.data() - text.data()) < body) {
        ++skip;
      }
    }
    end_words(count);
    read_words(store.data() + skip, count - skip, nullptr, units.macro_packages,
               units.macro_instances);
  }
  return units;
}

}  // namespace hdlix::flow
