#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "flow/unit_words.h"

// The reserved words, for the design-unit reader and its cut, which both look names up among
// them once per name at most; in a header so that each loop inlines the lookup.
namespace hdlix::flow::unit_words {

using namespace std::string_view_literals;

// The reserved words of Verilog and SystemVerilog, sorted to be read: none of them
// names a unit, and a declaration is told by them.
// clang-format off
inline constexpr std::array keywords{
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
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  const auto equal_at = [&]<typename Load>(std::size_t at, Load) {
    Load x;
    Load y;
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

// What a name is among the reserved words; an opener starts a pattern of its own.
enum class Reserved : unsigned char { No, Keyword, Opener };

// The words that open a declaration, or stand between its keyword and its name: a name behind
// one of these is read by a pattern whatever follows it.
inline constexpr std::array openers{"module"sv,  "macromodule"sv, "interface"sv,
                                    "program"sv, "package"sv,     "primitive"sv,
                                    "checker"sv, "static"sv,      "automatic"sv};

// The reserved words in an open-addressing table: every identifier of the code is looked up,
// and most are no keyword, which a probe usually tells from the length alone.
class KeywordTable {
 public:
  // Built while compiling, so that a run that reads no units pays nothing for it.
  constexpr KeywordTable() {
    for (const std::string_view word : keywords) {
      std::size_t slot = hash(word);
      while (!slots[slot].empty()) slot = (slot + 1) & mask;
      slots[slot] = word;
      opens[slot] = std::find(openers.begin(), openers.end(), word) != openers.end();
    }
  }
  Reserved find(std::string_view word) const {
    if (word.size() < 2 || word.size() > longest) return Reserved::No;
    for (std::size_t slot = hash(word); !slots[slot].empty(); slot = (slot + 1) & mask) {
      if (slots[slot].size() == word.size() &&
          same_bytes(slots[slot].data(), word.data(), word.size()))
        return opens[slot] ? Reserved::Opener : Reserved::Keyword;
    }
    return Reserved::No;
  }

 private:
  static constexpr std::size_t mask = 1023;
  static constexpr std::size_t longest = 19;
  // The length and three bytes tell the words apart well enough, and cost the same for a long
  // name as for a short one; a word is at least two bytes long when it gets here.
  static constexpr std::size_t hash(std::string_view word) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(word[i]));
    };
    const std::uint32_t h = static_cast<std::uint32_t>(word.size()) * 0x9E3779B1u ^
                            byte(0) * 0x85EBCA77u ^ byte(1) * 0xC2B2AE3Du ^
                            byte(word.size() - 1) * 0x27D4EB2Fu;
    return (h ^ (h >> 15)) & mask;
  }
  std::array<std::string_view, mask + 1> slots{};
  std::array<bool, mask + 1> opens{};
};

inline constexpr KeywordTable keyword_table;

// A name's kind once it is told from the keywords.
inline Kind kind_of(std::string_view name) {
  switch (keyword_table.find(name)) {
    case Reserved::Keyword:
      return Kind::Keyword;
    case Reserved::Opener:
      return Kind::Opener;
    case Reserved::No:
      break;
  }
  return Kind::Identifier;
}

// The standards a `begin_keywords region may name, oldest first; a later one reserves every
// word an earlier one does.
enum class Standard : unsigned char {
  V1995,
  V2001NoConfig,
  V2001,
  V2005,
  Sv2005,
  Sv2009,
  Sv2012,
  Sv2017,
};

// The standard a `begin_keywords string names; false for one the compilers do not know.
inline bool standard_named(std::string_view name, Standard& standard) {
  constexpr std::array<std::pair<std::string_view, Standard>, 9> names{{
      {"1364-1995"sv, Standard::V1995},
      {"1364-2001-noconfig"sv, Standard::V2001NoConfig},
      {"1364-2001"sv, Standard::V2001},
      {"1364-2005"sv, Standard::V2005},
      {"1800-2005"sv, Standard::Sv2005},
      {"1800-2009"sv, Standard::Sv2009},
      {"1800-2012"sv, Standard::Sv2012},
      {"1800-2017"sv, Standard::Sv2017},
      {"1800-2023"sv, Standard::Sv2017},
  }};
  for (const auto& [text, named] : names) {
    if (text == name) {
      standard = named;
      return true;
    }
  }
  return false;
}

// Whether a word of the reserved list above is reserved under standard too: legacy code may
// name a module with a word that only a later standard reserves.
inline bool reserved_under(std::string_view word, Standard standard) {
  // clang-format off
  constexpr std::array from_2001{
      "automatic"sv, "endgenerate"sv, "generate"sv, "genvar"sv, "localparam"sv,
      "noshowcancelled"sv, "pulsestyle_ondetect"sv, "pulsestyle_onevent"sv, "showcancelled"sv,
      "signed"sv, "unsigned"sv};
  constexpr std::array configs{
      "cell"sv, "config"sv, "design"sv, "endconfig"sv, "incdir"sv, "include"sv, "instance"sv,
      "liblist"sv, "library"sv, "use"sv};
  constexpr std::array from_2005{"uwire"sv};
  constexpr std::array from_sv2005{
      "alias"sv, "always_comb"sv, "always_ff"sv, "always_latch"sv, "assert"sv, "assume"sv,
      "before"sv, "bind"sv, "bins"sv, "binsof"sv, "bit"sv, "break"sv, "byte"sv, "chandle"sv,
      "class"sv, "clocking"sv, "const"sv, "constraint"sv, "context"sv, "continue"sv, "cover"sv,
      "covergroup"sv, "coverpoint"sv, "cross"sv, "dist"sv, "do"sv, "endclass"sv,
      "endclocking"sv, "endgroup"sv, "endinterface"sv, "endpackage"sv, "endprogram"sv,
      "endproperty"sv, "endsequence"sv, "enum"sv, "expect"sv, "export"sv, "extends"sv,
      "extern"sv, "final"sv, "first_match"sv, "foreach"sv, "forkjoin"sv, "iff"sv,
      "ignore_bins"sv, "illegal_bins"sv, "import"sv, "inside"sv, "int"sv, "interface"sv,
      "intersect"sv, "join_any"sv, "join_none"sv, "local"sv, "logic"sv, "longint"sv,
      "matches"sv, "modport"sv, "new"sv, "null"sv, "package"sv, "packed"sv, "priority"sv,
      "program"sv, "property"sv, "protected"sv, "pure"sv, "rand"sv, "randc"sv, "randcase"sv,
      "randsequence"sv, "ref"sv, "return"sv, "sequence"sv, "shortint"sv, "shortreal"sv,
      "solve"sv, "static"sv, "string"sv, "struct"sv, "super"sv, "tagged"sv, "this"sv,
      "throughout"sv, "timeprecision"sv, "timeunit"sv, "type"sv, "typedef"sv, "union"sv,
      "unique"sv, "var"sv, "virtual"sv, "void"sv, "wait_order"sv, "wildcard"sv, "with"sv,
      "within"sv};
  constexpr std::array from_sv2009{
      "accept_on"sv, "checker"sv, "endchecker"sv, "eventually"sv, "global"sv, "implies"sv,
      "let"sv, "nexttime"sv, "reject_on"sv, "restrict"sv, "s_always"sv, "s_eventually"sv,
      "s_nexttime"sv, "s_until"sv, "s_until_with"sv, "strong"sv, "sync_accept_on"sv,
      "sync_reject_on"sv, "unique0"sv, "until"sv, "until_with"sv, "untyped"sv, "weak"sv};
  constexpr std::array from_sv2012{"implements"sv, "interconnect"sv, "nettype"sv, "soft"sv};
  // clang-format on
  const auto in = [&](const auto& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  if (standard < Standard::Sv2012 && in(from_sv2012)) return false;
  if (standard < Standard::Sv2009 && in(from_sv2009)) return false;
  if (standard < Standard::Sv2005 && in(from_sv2005)) return false;
  if (standard < Standard::V2005 && in(from_2005)) return false;
  if (standard < Standard::V2001 && in(configs)) return false;
  if (standard < Standard::V2001NoConfig && in(from_2001)) return false;
  return true;
}

}  // namespace hdlix::flow::unit_words
