#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "corpus_generator.h"
#include "flow/design_units.h"
#include "flow/unit_words.h"
#include "scanner/scanner.h"
#include "support/reference_units.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

std::string show(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += "[" + name + "] ";
  return out;
}

std::string show(const FileUnits& units) {
  std::string out = "declared: ";
  for (const DeclaredUnit& unit : units.declared) {
    out += "[" + unit.name + "]" + std::to_string(static_cast<int>(unit.kind)) + " ";
  }
  return out + "\n  packages: " + show(units.packages) + "\n  instances: " + show(units.instances) +
         "\n  macro packages: " + show(units.macro_packages) +
         "\n  macro instances: " + show(units.macro_instances);
}

// Scans text as a build does, with the code spans asked for, then reads its units both ways.
void expect_same_units(const std::string& text, const std::vector<std::string>& defines = {}) {
  Scanner scanner;
  CodeSpans spans;
  scanner.code_spans = &spans;
  for (const std::string& name : defines) scanner.macros.insert(name, "1");
  scanner.reset(text);
  scanner.run();
  const FileUnits got = extract_units(scanner.text, spans);
  const FileUnits want = testing::reference_extract_units(scanner.text, spans);
  EXPECT_EQ(got, want) << "text: \"" << text << "\"\n  got:  " << show(got)
                       << "\n  want: " << show(want);
}

// Each middle behind runs of blanks, semicolons and a name of every length up to past the
// second 64-byte step, so that every piece of it meets a step somewhere.
void expect_same_units_at_every_offset(const std::vector<std::string>& middles) {
  for (std::size_t offset = 0; offset < 140; offset += offset < 70 ? 1 : 5) {
    for (const std::string& middle : middles) {
      SCOPED_TRACE("offset " + std::to_string(offset));
      expect_same_units(std::string(offset, ' ') + "(" + middle + ")");
      expect_same_units(std::string(offset, ';') + middle);
      expect_same_units(std::string(offset, 'n') + " ; " + middle + " ;");
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// 4,000 texts of up to 160 pieces drawn at random, each followed by up to most_blanks blanks
// (none too, so that the words slide across the chunks' ends).
void expect_same_units_over_random_runs(const std::vector<std::string>& pieces, std::uint32_t seed,
                                        std::size_t most_blanks) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> count(0, 160);
  std::uniform_int_distribution<std::size_t> blanks(0, most_blanks);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) {
      text += pieces[piece(random)];
      text += std::string(blanks(random), ' ');
    }
    expect_same_units(text);
    if (::testing::Test::HasFailure()) return;
  }
}

// Runs each case with the masks taken 16 bytes at a time, then 32 where the processor can.
class UnitReader : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (unit_words::use_wide_masks(GetParam()) != GetParam()) GTEST_SKIP() << "no AVX2 here";
  }
  void TearDown() override { unit_words::use_wide_masks(true); }
};

// The places where a name that stands alone between punctuation, as the masks see it, is a
// word a pattern reads after all: behind a comment, a string, an escaped name, a based number
// or a macro use, which end in no name byte, and at the edges of a chunk, a span or the text.
TEST_P(UnitReader, NamesNextToWhatTheMasksCannotSeeAsTheReferenceReadsThem) {
  const std::vector<std::string> middles = {"child /*(*/ u ;",
                                            "child // (\n u ;",
                                            "child \"(\" u ;",
                                            "\\esc( u ;",
                                            "\\esc. u v ;",
                                            "child \\ u ;",
                                            "4'b1( u ;",
                                            "'s u ;",
                                            "x 'h F u;",
                                            "`M u v ;",
                                            "a . b c ;",
                                            "a . ( b c ;",
                                            "a . b ( c ;",
                                            "p :: q ;",
                                            "( p ) :: q ;",
                                            "begin : blk u ;",
                                            "end : ( blk u ;",
                                            "fork : blk ( u ;",
                                            "x = y ; c # ( 1 ) u ;",
                                            "( c ) # u ;",
                                            "virtual ( interface x ;",
                                            "extern module m ;",
                                            "module static ( m ;",
                                            "module ( m ;",
                                            "module m ; a ( b ) c u ;",
                                            "(* attr *) child u ;",
                                            "( x ) ## y z ;",
                                            "x ; y ` z ;",
                                            "k / m n ;",
                                            "\" (\n u v ;",
                                            "child\n`ifdef X\n`endif\nu ;",
                                            "begin /*c*/ : blk u ;",
                                            "endcase // c\n : blk u ;",
                                            "fork \"s\" : blk u ;",
                                            "IDLE : x = y ;",
                                            "[ 19 : 0 ] a b ;",
                                            "default : blk u ;",
                                            "x ? B : u v ;"};
  expect_same_units_at_every_offset(middles);
}

// Random texts of the tokens the patterns and the scanner tell apart: the keywords that a
// pattern reads and some that it does not, names, every punctuation a pattern looks at,
// comments, strings, escaped names, attributes, directives and macro uses, with long runs so
// that the pieces fall across the 64-byte steps of the masks.
TEST_P(UnitReader, RandomTextsReadAsTheReferenceReadsThem) {
  // clang-format off
  const std::vector<std::string> pieces = {
      "module", "macromodule", "interface", "program", "package", "primitive", "checker",
      "virtual", "extern", "static", "automatic", "begin", "fork", "end", "endmodule",
      "input", "logic", "class", "assign", "import", "bind",
      "a", "u", "child", "pkg", "x_1", "$display", "12", "\\esc[0]", "\\e(", "\\",
      "(", ")", ";", ",", "=", "[", "]", "?", "@", "*", "/", "'", "'s", "'h", "4'b1",
      ":", "::", "#", "##", ".", " ", "  ", "\t", "\n", "\r\n",
      "// line comment\n", "//", "/* block */", "/*", "*/", "\"string\"", "\"",
      "(* attr *)", "`M", "`M(a, b)", "``",
      "\n`ifdef X\n", "\n`ifndef X\n", "\n`else\n", "\n`endif\n", "\n`define D(p) q p r\n",
      "\n`define E child u (); \\\n pkg::x\n", "\n`include \"f.vh\"\n", "\n`undef D\n",
      std::string(40, 'n'), std::string(66, ' '), std::string(30, ';')};
  // clang-format on
  std::mt19937 random(20261217);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> count(0, 120);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) {
      text += pieces[piece(random)];
      // Mostly with white space between, as code is written, sometimes without.
      if (random() % 4 != 0) text += ' ';
    }
    expect_same_units(text);
    expect_same_units(text, {"X"});
    if (HasFailure()) return;
  }
}

// The cut passes over a name that stands between a keyword and plain punctuation, and over the
// keyword, unless the keyword opens a declaration or may stand between one and its name, or
// names a macro; it tells the names in front of such a name from keywords on the way. Each case at
// every offset around a chunk's end, where the name behind or the punctuation behind it may fall in
// the next chunk.
TEST_P(UnitReader, NamesBehindKeywordsReadAsTheReferenceReadsThem) {
  const std::vector<std::string> middles = {"module automatic m ( ) ;",
                                            "module static m ;",
                                            "interface automatic i ;",
                                            "package automatic p ;",
                                            "program automatic p ;",
                                            "checker automatic c ;",
                                            "primitive p ( a ) ;",
                                            "macromodule m ;",
                                            "endmodule module m ;",
                                            "end module m ;",
                                            "virtual interface ;",
                                            "virtual interface x ;",
                                            "extern module m ( ) ;",
                                            "interface class c ;",
                                            "end else if ( x ) child u ( ) ;",
                                            "assign x = child u ;",
                                            "input logic [ 7 : 0 ] a ;",
                                            "end child # ( 1 ) u ( ) ;",
                                            "end child u ;",
                                            "end child . m u ;",
                                            "end child :: x ;",
                                            "begin : blk u ;",
                                            "begin blk : u v ;",
                                            "end : blk u ;",
                                            "fork : blk u ;",
                                            "x . end child u ;",
                                            "a . b logic c ;",
                                            "logic child u ;",
                                            "logic child 12 u v ;",
                                            "logic child $x u v ;",
                                            "logic child /*c*/ u v ;",
                                            "logic child\n`ifdef X\n`endif\n; u v ;",
                                            "\\esc logic x ; u v ;",
                                            "`M logic x ; u v ;",
                                            "4'b1 logic x ; u v ;",
                                            "end IDLE : x ;",
                                            "end default : x ;",
                                            "wire x , child u ;",
                                            "\n`define end x ;( child u ) ;\n",
                                            "\n`define M end x ;( child u ) ;\n"};
  expect_same_units_at_every_offset(middles);
}

// Random runs of keywords, openers and names with punctuation between, as declarations and
// statements are written, so that a keyword, the name behind it and what follows that fall
// anywhere around the 64-byte steps.
TEST_P(UnitReader, RandomKeywordRunsReadAsTheReferenceReadsThem) {
  // clang-format off
  const std::vector<std::string> pieces = {
      "module", "macromodule", "interface", "program", "package", "primitive", "checker",
      "static", "automatic", "virtual", "extern", "begin", "fork", "end", "endcase", "else",
      "if", "input", "logic", "assign", "wire", "always_ff", "class", "import",
      "a", "u", "child", "pkg", "IDLE", "_x", "x1", "12", "$d", "\\e",
      "(", ")", ";", ",", "=", "[", "]", "@", "'0", "4'b1",
      ":", "::", "#", ".", "/*c*/", "//c\n", "\"s\"", "`M", "\n"};
  // clang-format on
  expect_same_units_over_random_runs(pieces, 20261219, 6);
}

// A dot in front of a name that stands alone, and an apostrophe in front of punctuation, a
// number or such a name, read as plain punctuation; a based number's digits take in a question
// mark and what follows it, which the masks see as a name of its own ('b1?end : a label behind a
// keyword to the masks, no label to the reader). Each case at every offset around a chunk's end.
TEST_P(UnitReader, DotsAndApostrophesReadAsTheReferenceReadsThem) {
  const std::vector<std::string> middles = {"child u ( .clk ( clk ) , .d ( d ) ) ;",
                                            "child u(.clk(clk),.d(d)) ;",
                                            "x . y ( z ) ; child u ;",
                                            "a . b c ;",
                                            "a.b c ;",
                                            "( . b c ) ;",
                                            ". b ( c d ;",
                                            "end . x ( child u ) ;",
                                            "begin . x : blk u ;",
                                            "\\esc .x ( u v ;",
                                            "child /*c*/ .x ( u v ;",
                                            "child // c\n.x ( u v ;",
                                            "`M .x ( u v ;",
                                            "4'b1?end : blk u ;",
                                            "4'b1?end ( blk u ;",
                                            "4'b10?z: blk u ;",
                                            "4'b10?z : x = y ; child u ;",
                                            "'b1?z?end ( blk u ;",
                                            "'b1?end?z : blk u ;",
                                            "'b?? : blk u ;",
                                            "4'b1?0x : blk u ;",
                                            "'b1?z?x1?y end : blk u ;",
                                            "'sb?end : blk u ;",
                                            "'h ?end : blk u ;",
                                            "'b1 ?end : blk u ;",
                                            "'hFF ? end : blk u ;",
                                            "8'hFF : blk u ;",
                                            "8'hFF ; child u ;",
                                            "'h 1F end : blk u ;",
                                            "'x ; child u ;",
                                            "'sx : blk u ;",
                                            "'sX : blk u ;",
                                            "'end ( : blk u ;",
                                            "'{ a , b } child u ;",
                                            "int'( x ) child u ;",
                                            "t'( x ) . y u ;",
                                            "'0 u v ;",
                                            "'1 end : blk u ;",
                                            "'s end : blk u ;",
                                            "'? end : blk u ;",
                                            "child /*c*/ 'h0 : blk u ;",
                                            "\n`define D .x ( child u )\n",
                                            "\n`define D(p) .p ( child u )\n",
                                            "\n`define D 'b1?end : blk u\n"};
  expect_same_units_at_every_offset(middles);
}

// A label behind "begin", "fork" or any "end..." keyword names a block, not a unit; the cut
// tells such a colon by the last letter in front of it, so each of those keywords, and some
// words that end in other letters, before a label, with and without a blank, at every offset.
TEST_P(UnitReader, LabelsBehindEveryBlockKeywordReadAsTheReferenceReadsThem) {
  const std::vector<std::string> words = {
      "begin",       "fork",       "end",          "endcase",     "endchecker",  "endclass",
      "endclocking", "endconfig",  "endfunction",  "endgenerate", "endgroup",    "endinterface",
      "endmodule",   "endpackage", "endprimitive", "endprogram",  "endproperty", "endsequence",
      "endspecify",  "endtable",   "endtask",      "default",     "join",        "else",
      "4'b10?z",     "xz",         "IDLE",         "q1"};
  std::vector<std::string> middles;
  for (const std::string& word : words) {
    middles.push_back(word + " : blk u ;");
    middles.push_back(word + ": blk u ;");
  }
  expect_same_units_at_every_offset(middles);
}

// Random runs of dots, apostrophes, based numbers, question marks and labels between names and
// keywords, with blanks of every width and none.
TEST_P(UnitReader, RandomDotsAndApostrophesReadAsTheReferenceReadsThem) {
  // clang-format off
  const std::vector<std::string> pieces = {
      ".", ".", "'", "'", "'s", "'h", "'b1", "4'b1", "'sb", "'0", "'{", "'b1?", "?z", "?", "?",
      ":", ":", "::", "#", "(", ")", ";", ",", "begin", "end", "fork", "module", "logic", "a",
      "u", "child", "IDLE", "x1", "12", "/*c*/", "\"s\"", "\\e", "`M", "\n"};
  // clang-format on
  expect_same_units_over_random_runs(pieces, 20261220, 3);
}

// Every text class the benchmarks scan, and a generated tree of files read from disk.
TEST_P(UnitReader, GeneratedCodeReadsAsTheReferenceReadsIt) {
  for (const bench::TextClass text_class :
       {bench::TextClass::Ordinary, bench::TextClass::CommentDense, bench::TextClass::StringDense,
        bench::TextClass::DirectiveDense, bench::TextClass::LongLine, bench::TextClass::Crlf}) {
    SCOPED_TRACE(bench::text_class_name(text_class));
    expect_same_units(bench::generate_text(text_class, 200000, 7));
  }
  testing::TempTree tree;
  bench::CorpusOptions options;
  options.files = 200;
  bench::Corpus corpus;
  std::string error;
  const std::string dir = (tree.root() / "corpus").string();
  ASSERT_TRUE(bench::write_corpus(dir, options, corpus, error)) << error;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "corpus.txt") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().string());
    expect_same_units(text);
    expect_same_units(text, {"SIMULATION", "SYNTHESIS"});
    ++files;
    if (HasFailure()) return;
  }
  EXPECT_EQ(files, corpus.files);
}

INSTANTIATE_TEST_SUITE_P(Masks, UnitReader, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Wide" : "Narrow";
                         });

}  // namespace
}  // namespace hdlix::flow
