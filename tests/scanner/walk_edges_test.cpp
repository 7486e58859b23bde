// The bulk walk and the directive handlers against two independent readings of the same rules:
// the token-by-token loop (which shares the handlers, so it checks the walk) and the plain
// byte-by-byte reading of the fuzz target (which shares nothing, so it checks the handlers).
// The texts put long stretches of quiet code, directive words, names and include names across
// the 16- and 64-byte edges of the bulk searches, and end the text inside each of them.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../../fuzz/plain_scanner.h"
#include "scanner/byte_scan.h"
#include "scanner/scan_support.h"
#include "scanner/scanner.h"

namespace hdlix {
namespace {

using testing::expect_same_as_token_run;
using testing::run_by_tokens;
using testing::sorted;

void expect_plain_agrees(const Scanner& s, const std::string& text) {
  fuzz::PlainScanner plain(text);
  plain.run();
  EXPECT_EQ(s.includes, plain.includes);
  EXPECT_EQ(s.conditionals, plain.conditionals);
  EXPECT_EQ(s.line, plain.line);
  EXPECT_EQ(s.column, plain.column);
  EXPECT_EQ(sorted(s.macros),
            (std::map<std::string, std::string>(plain.macros.begin(), plain.macros.end())));
}

// Every walk this processor can take leaves the state of the token loop, which in turn is
// the plain reading's.
void expect_all_readings_agree(const std::string& text) {
  Scanner slow;
  slow.reset(text);
  run_by_tokens(slow);
  expect_plain_agrees(slow, text);
  expect_same_as_token_run(text);
}

// Code that holds none of the bytes that steer the walk, with line feeds at random places.
std::string quiet_code(std::mt19937& rng, std::size_t length) {
  static constexpr std::string_view alphabet = "abcxyz_019 \t\n\n;=()[]{}<>'$#@\\*\r\xC3";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += alphabet[rng() % alphabet.size()];
  return out;
}

std::string random_name(std::mt19937& rng, std::size_t length) {
  static constexpr std::string_view name_bytes =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += name_bytes[rng() % name_bytes.size()];
  return out;
}

TEST(WalkEdgesTest, LongRandomTextsAgreeWithTheTokenLoopAndThePlainReading) {
  const std::vector<std::string> words = {
      "include", "define", "undef",    "ifdef",   "ifndef", "elsif",  "elseif",   "else",
      "endif",   "includ", "includes", "Include", "defin",  "endiff", "elsi",     "els",
      "ifdefX",  "if",     "e",        "else_",   "undef1", "X_1",    "timescale"};
  std::mt19937 rng(912);
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    const int pieces = static_cast<int>(rng() % 24);
    for (int i = 0; i < pieces; ++i) {
      switch (rng() % 11) {
        case 0:
        case 1:
          text += quiet_code(rng, rng() % 300);
          break;
        case 2:
        case 3:
          text += "`" + words[rng() % words.size()];
          break;
        case 4:
          text += " " + random_name(rng, rng() % 40);
          break;
        case 5:
          text += " \"" + random_name(rng, rng() % 40) + (rng() % 4 == 0 ? "" : "\"");
          break;
        case 6:
          text += " <" + random_name(rng, rng() % 24) + (rng() % 4 == 0 ? "\n" : ">");
          break;
        case 7:
          text += "// " + quiet_code(rng, rng() % 80) + "\n";
          break;
        case 8:
          text += "/* " + quiet_code(rng, rng() % 120) + " */";
          break;
        case 9:
          text += "\"" + quiet_code(rng, rng() % 40) + "\"";
          break;
        default:
          text += "\n";
          break;
      }
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    expect_all_readings_agree(text);
    if (HasFailure()) return;
  }
}

// Each directive word and its near misses (one byte off, one short, one long, another case),
// with the directive's backtick at every offset around a 64-byte edge and the text ending
// right behind the word, behind its name, and on the next line.
TEST(WalkEdgesTest, DirectiveWordsAndNearMissesAtChunkEdges) {
  const std::vector<std::string> words = {"include", "define", "undef", "ifdef", "ifndef",
                                          "elsif",   "elseif", "else",  "endif"};
  std::vector<std::string> variants;
  for (const std::string& word : words) {
    variants.push_back(word);
    variants.push_back(word.substr(0, word.size() - 1));
    variants.push_back(word + "s");
    variants.push_back(word + "_");
    std::string upper = word;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    variants.push_back(upper);
    for (std::size_t at : {std::size_t{0}, word.size() / 2, word.size() - 1}) {
      std::string changed = word;
      changed[at] = changed[at] == 'x' ? 'y' : 'x';
      variants.push_back(changed);
    }
  }
  const std::string name = "LONG_MACRO_NAME_0123456789";
  for (const std::string& variant : variants) {
    for (std::size_t lead = 40; lead < 72; ++lead) {
      const std::string head = "`define D\n`define " + name + "\n" + std::string(lead, 'q');
      const std::string tails[] = {
          "",
          " " + name,
          " " + name + "\n`include \"in\"\n`else\n`include \"other\"\n`endif\n`include \"out\"",
          " D \"quoted_name_longer_than_sixteen.svh\"\n`endif\n",
      };
      for (const std::string& tail : tails) {
        const std::string text = head + "`" + variant + tail;
        SCOPED_TRACE(::testing::PrintToString(text));
        expect_all_readings_agree(text);
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace hdlix
