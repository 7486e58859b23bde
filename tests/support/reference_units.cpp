/*
 * Finds the design units a text declares and the packages and instantiated units it names, by
 * cutting the text into words and matching short patterns along the list. The words of all code
 * spans go into one list, so a pattern can run across the gap between two spans; each macro body
 * is cut and read alone, and gives references but no declarations. A word leaves the cutter as a
 * plain name and is settled as keyword or identifier in place, when a pattern first asks. Words
 * are views into the text, which positions are worked out from; the results hold their own
 * strings.
 */
#include "support/reference_units.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "flow/unit_words.h"
#include "support/reference_word_cutter.h"

namespace hdlix::testing {
namespace {

using namespace std::string_view_literals;
using flow::unit_words::Kind;
using flow::unit_words::Word;

// The reserved words of Verilog and SystemVerilog, sorted to be read: none of them
// names a unit, and a declaration is told by them. The reference keeps its own list rather
// than the reader's table, so that a word lost from that table shows as a difference.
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

bool is_keyword(std::string_view word) {
  // The comparison is exact, case included, so "Module" is an ordinary name. The search is linear,
  // so the result does not rest on the order of the table.
  return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
}

// Keeps the order of first appearance: a, b, a gives a, b.
void add_once(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// Sets kind only when it returns true. The caller passes an uninitialised variable, so it must not
// read kind after false.
bool declares(std::string_view word, flow::UnitKind& kind) {
  if (word == "module"sv || word == "macromodule"sv) {
    kind = flow::UnitKind::Module;
  } else if (word == "interface"sv) {
    kind = flow::UnitKind::Interface;
  } else if (word == "program"sv) {
    kind = flow::UnitKind::Program;
  } else if (word == "package"sv) {
    kind = flow::UnitKind::Package;
  } else if (word == "primitive"sv) {
    kind = flow::UnitKind::Primitive;
  } else if (word == "checker"sv) {
    kind = flow::UnitKind::Checker;
  } else {
    return false;
  }
  return true;
}

// Reads declarations and references from words. A name right behind "." or "::" is a member,
// and a label behind "begin :", "fork :" or "end... :" is a block's name: neither names a unit.
void read_words(std::vector<Word>& words, std::vector<flow::DeclaredUnit>* declared,
                std::vector<std::string>& packages, std::vector<std::string>& instances) {
  const std::size_t count = words.size();
  // Most names are followed by punctuation that starts no pattern; only the others are looked
  // up among the keywords, once.
  const auto kind_at = [&](std::size_t i) {
    // An index past the end reads as Other, which no pattern accepts, so the look-ahead of up to
    // three words needs no bounds checks of its own.
    if (i >= count) return Kind::Other;
    Word& word = words[i];
    // The answer is stored in the word, so a caller never gets Name back. An escaped name leaves
    // the cutter as Identifier already and is not looked up: "\module " stays an identifier.
    if (word.kind == Kind::Name)
      word.kind = is_keyword(word.text) ? Kind::Keyword : Kind::Identifier;
    return word.kind;
  };
  for (std::size_t i = 0; i < count; ++i) {
    // In "a = b;" both names are passed over here and keep the kind Name. "begin" before a colon
    // is passed over too, which is why the look-back further down asks kind_at for it and does not
    // read the stored kind.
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
      flow::UnitKind kind;
      // With no list to declare into, as for a macro body, a keyword starts nothing. Its name is
      // then read as any other word.
      if (declared == nullptr || !declares(word.text, kind)) continue;
      // "virtual interface x", "extern module m (...);" and "interface class c" declare none.
      if (i > 0 && kind_at(i - 1) == Kind::Keyword &&
          (words[i - 1].text == "virtual"sv || words[i - 1].text == "extern"sv)) {
        continue;
      }
      std::size_t n = i + 1;
      // A lifetime may stand before the name: in "module automatic m" n moves on from "automatic"
      // to "m".
      if (kind_at(n) == Kind::Keyword &&
          (words[n].text == "static"sv || words[n].text == "automatic"sv)) {
        ++n;
      }
      // "interface class c" ends here, since "class" is a keyword and not a name.
      if (kind_at(n) != Kind::Identifier) continue;
      const std::string_view name = words[n].text;
      // The first declaration of a name wins, whatever the kind of a later one: package p followed
      // by module p leaves only the package.
      const bool known =
          std::any_of(declared->begin(), declared->end(),
                      [&](const flow::DeclaredUnit& unit) { return unit.name == name; });
      if (!known) declared->push_back({std::string(name), kind});
      // Goes on behind the name. Otherwise the m of "module m #(...)" would be read next and, with
      // a hash after it, be taken for an instantiated unit.
      i = n;
      continue;
    }
    if (word.kind != Kind::Identifier) continue;
    if (i > 0) {
      // Dot, Scope and Colon are final as the cutter sets them, so the stored kind will do here.
      const Kind before = words[i - 1].kind;
      if (before == Kind::Dot || before == Kind::Scope) continue;
      // In "begin : blk sub u1 (...)" blk is followed by a name and would pass for a unit without
      // this test. The keyword is required because a colon also stands elsewhere: in "x ? y :
      // pkg::z" the word before it is an identifier, and pkg still counts.
      if (before == Kind::Colon && i > 1 && kind_at(i - 2) == Kind::Keyword) {
        const std::string_view opener = words[i - 2].text;
        if (opener == "begin"sv || opener == "fork"sv || opener.starts_with("end"sv)) continue;
      }
    }
    const Kind next = kind_at(i + 1);
    // In "a::b::c" only a is added, as b and c each stand behind a Scope.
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

flow::FileUnits reference_extract_units(std::string_view text, const CodeSpans& spans) {
  flow::FileUnits units;
  std::vector<Word> words;
  words.clear();
  for (const TextSpan& span : spans.code) {
    // The cutter appends, so the list grows over the spans. The end is held to the text's size
    // because the cutter reads bytes up to it without a check.
    reference_cut_words(text, span.begin, std::min<std::size_t>(span.end, text.size()), words);
  }
  read_words(words, &units.declared, units.packages, units.instances);
  for (const TextSpan& span : spans.macro_bodies) {
    // Emptied for each macro, so that the last word of one body cannot pair with the first of the
    // next.
    words.clear();
    reference_cut_words(text, span.begin, std::min<std::size_t>(span.end, text.size()), words);
    // The directive and the macro's name, and its parameter list when one follows the name
    // directly, are no part of the body.
    std::size_t skip = words.size() >= 2 ? 2 : words.size();
    // The offset just behind the macro's name. In "`define M(a) sub u1" the name M is at 8 and one
    // byte long, which gives 9, the place of the parenthesis.
    const std::size_t after_name =
        skip == 2
            ? static_cast<std::size_t>(words[1].text.data() - text.data()) + words[1].text.size()
            : 0;
    // Only a parenthesis that touches the name opens a parameter list; in "`define M (a)" it
    // belongs to the body.
    if (skip == 2 && after_name < span.end && text[after_name] == '(') {
      // As the scanner reads it: the list ends at the first ')', whatever the words around it.
      const std::size_t close = text.find(')', after_name);
      // In the example above the list closes at 11, so the body starts at 12 and the words at 9,
      // 10 and 11 are skipped, leaving "sub u1". Without a closing parenthesis in the span, every
      // word is dropped.
      const std::size_t body = close == std::string_view::npos ? span.end : close + 1;
      while (skip < words.size() &&
             static_cast<std::size_t>(words[skip].text.data() - text.data()) < body) {
        ++skip;
      }
    }
    // The skipped words must be gone before reading: in "`define M sub u1" the pair "M sub" would
    // look like an instance of M.
    words.erase(words.begin(),
                words.begin() + static_cast<std::ptrdiff_t>(std::min(skip, words.size())));
    read_words(words, nullptr, units.macro_packages, units.macro_instances);
  }
  return units;
}

}  // namespace hdlix::testing
