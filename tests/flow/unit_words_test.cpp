#include "flow/unit_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/reference_word_cutter.h"

namespace hdlix::flow::unit_words {
namespace {

// A word as an offset into the text, so that two cuts of one text compare by position too.
struct Placed {
  Kind kind;
  std::size_t offset;
  std::size_t size;

  friend bool operator==(const Placed&, const Placed&) = default;
};

std::vector<Placed> placed(std::string_view text, const std::vector<Word>& words) {
  std::vector<Placed> out;
  for (const Word& word : words) {
    out.push_back(
        {word.kind, static_cast<std::size_t>(word.text.data() - text.data()), word.text.size()});
  }
  return out;
}

std::string show(std::string_view text, const std::vector<Placed>& words) {
  std::string out;
  for (const Placed& word : words) {
    out += std::to_string(static_cast<int>(word.kind)) + "@" + std::to_string(word.offset) + "[" +
           std::string(text.substr(word.offset, word.size)) + "] ";
  }
  return out;
}

// Cuts text's ranges in turn into one list, as a file's code spans are, with both cutters.
void expect_same_cut(const std::string& text, const std::vector<std::size_t>& bounds) {
  std::vector<Word> fast;
  std::vector<Word> reference;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    cut_words(text, bounds[i], bounds[i + 1], fast);
    testing::reference_cut_words(text, bounds[i], bounds[i + 1], reference);
  }
  const std::vector<Placed> got = placed(text, fast);
  const std::vector<Placed> want = placed(text, reference);
  EXPECT_EQ(got, want) << "text: \"" << text << "\"\n  got:  " << show(text, got)
                       << "\n  want: " << show(text, want);
}

// Runs each case with the masks taken 16 bytes at a time, then 32 where the processor can.
class UnitWords : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (use_wide_masks(GetParam()) != GetParam()) GTEST_SKIP() << "no AVX2 here";
  }
  void TearDown() override { use_wide_masks(true); }
};

// Runs of names, blanks and every byte that steers the cut, placed at each offset around the
// 64-byte steps of the masks and ending at, just before and well before the end of the text.
TEST_P(UnitWords, CutsRunsAcrossChunkEdgesAsTheByteCutterDoes) {
  // clang-format off
  const std::vector<std::string> runs = {
      "a", std::string(63, 'b'), std::string(64, 'c'), "d" + std::string(64, '9'),
      std::string(129, '_'), "$x1", "12'hF_F", std::string(70, ' '), "\t\n\r\f\v",
      "\\esc", "`m", "\"s\\\"t\"", "/*c*/", "//c\n", "::", "#", "##", ".", ":", "\x80\xff",
      std::string(1, '\0')};
  // clang-format on
  const std::vector<std::string> tails = {"", " x", "(", "\\", "/", "'", "a"};
  for (std::size_t offset = 0; offset < 140; offset += offset < 70 ? 1 : 7) {
    for (const std::string& run : runs) {
      for (const std::string& tail : tails) {
        const std::string text = std::string(offset, ' ') + run + tail;
        SCOPED_TRACE("offset " + std::to_string(offset));
        expect_same_cut(text, {0, text.size()});
        // A range that starts inside the run and one that stops short of the text's end.
        expect_same_cut(text, {offset + run.size() / 2, text.size()});
        expect_same_cut(text, {0, offset + run.size()});
        if (HasFailure()) return;
      }
    }
  }
}

// Random texts built from the pieces of Verilog that the cutter tells apart, with long runs
// so that names, blanks and comments cross the chunk edges, cut whole and in ranges.
TEST_P(UnitWords, CutsRandomTextsAsTheByteCutterDoes) {
  // clang-format off
  const std::vector<std::string> pieces = {
      "module", "m", "pkg", "x_1", "$display", "\\esc[0]", "`define", "`M", "``", "'sb1",
      "'h", "'S", "'o7?", "'", "4'b10", "12", " ", "  ", "\t", "\n", "\r\n", "\f", "\v",
      "/", "*", "//", "/*", "*/", "\"", "\\", "\\\n", ":", "::", "#", "##", ".", "(", ")",
      ";", ",", "?", "@", "[", "{", "\x80", "\xff", std::string(1, '\0'),
      std::string(40, 'n'), std::string(70, 'q'), std::string(65, ' '), "// long comment\n",
      "/* a block\n comment */", "\"a string\""};
  // clang-format on
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> count(0, 80);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) text += pieces[piece(random)];
    std::uniform_int_distribution<std::size_t> cut(0, text.size());
    std::vector<std::size_t> bounds = {cut(random), cut(random), cut(random), cut(random)};
    std::sort(bounds.begin(), bounds.end());
    expect_same_cut(text, {0, text.size()});
    expect_same_cut(text, bounds);
    if (HasFailure()) return;
  }
}

// The name between a keyword that opens no declaration and plain punctuation never becomes a
// word, nor does the keyword, unless it names a macro; the names the cut looked up on the way
// are kept as what they are; behind an opener, or behind a name that is no keyword, the name
// stays. Each text also after enough blanks to put it across a chunk's end, where the cut
// keeps everything rather than look past the chunk.
TEST_P(UnitWords, PassesOverAKeywordThatOpensNothingAndTheNameBehindIt) {
  struct Case {
    std::string text;
    std::vector<std::pair<Kind, std::string>> words;
  };
  const std::vector<Case> cases = {
      {"assign x = y ;", {{Kind::Other, "="}}},
      {"end else if ( x )", {{Kind::Name, "end"}, {Kind::Other, "("}}},
      {"input logic [ 7 : 0 ] a ,", {{Kind::Other, "["}}},
      {"input logic a ;", {{Kind::Name, "input"}, {Kind::Other, ";"}}},
      {"x = 1 ; assign y = z ;", {{Kind::Name, "x"}, {Kind::Other, "="}}},
      {"`define end x ;", {{Kind::Macro, "`define"}, {Kind::Keyword, "end"}, {Kind::Other, ";"}}},
      {"module automatic m ( ) ;",
       {{Kind::Name, "module"},
        {Kind::Opener, "automatic"},
        {Kind::Name, "m"},
        {Kind::Other, "("}}},
      {"module m ;", {{Kind::Opener, "module"}, {Kind::Name, "m"}, {Kind::Other, ";"}}},
      {"child u ;", {{Kind::Identifier, "child"}, {Kind::Name, "u"}, {Kind::Other, ";"}}},
      {"end child # ( 1 )",
       {{Kind::Name, "end"}, {Kind::Name, "child"}, {Kind::Hash, "#"}, {Kind::Other, "("}}},
      {"end x :: y ;",
       {{Kind::Name, "end"}, {Kind::Name, "x"}, {Kind::Scope, "::"}, {Kind::Other, "y"}}},
  };
  for (const Case& c : cases) {
    std::vector<Word> words;
    cut_linked_words(c.text, 0, c.text.size(), words);
    std::vector<std::pair<Kind, std::string>> got;
    for (const Word& word : words) got.emplace_back(word.kind, std::string(word.text));
    EXPECT_EQ(got, c.words) << "text: \"" << c.text << "\"";
    // With the keyword's follower in the next chunk, nothing is passed over.
    const std::string across = std::string(60, ' ') + c.text;
    std::vector<Word> kept;
    cut_linked_words(across, 0, across.size(), kept);
    EXPECT_GE(kept.size(), words.size()) << "text: \"" << across << "\"";
  }
}

// A store kept from text to text holds the words of the last one past its count; a cut into it
// from a count on must give what appending to a list of that many words gives, whether the
// store is empty, just that large, or full of stale words, and however often it grows on the way.
TEST_P(UnitWords, CutsIntoAKeptStoreAsIntoAList) {
  // Words of two texts, compared by where they are.
  const auto exact = [](const std::vector<Word>& words) {
    std::vector<std::tuple<Kind, const char*, std::size_t>> out;
    for (const Word& word : words) out.emplace_back(word.kind, word.text.data(), word.text.size());
    return out;
  };
  const std::string stale_text(300, 's');
  std::mt19937 random(20261218);
  std::uniform_int_distribution<std::size_t> piece_count(0, 400);
  const std::vector<std::string> pieces = {"module m", " (",    "x",     ";",   " a b",
                                           "\\e ",     "/*c*/", "pkg::", "#",   ".p",
                                           "9",        "\n",    "`M",    "'hF", "end :"};
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (std::size_t n = piece_count(random); n > 0; --n) text += pieces[piece(random)];
    std::uniform_int_distribution<std::size_t> cut(0, text.size());
    std::vector<std::size_t> bounds = {0, cut(random), text.size()};
    std::sort(bounds.begin(), bounds.end());
    // The words the list already has, cut from another text.
    std::vector<Word> list;
    cut_linked_words(stale_text, 0, round % 7, list);
    const std::size_t used = list.size();
    for (const std::size_t stale : {used, used + 1, std::size_t{5000}}) {
      std::vector<Word> store = list;
      store.resize(stale, Word{Kind::Identifier, stale_text});
      std::size_t count = used;
      std::vector<Word> appended = list;
      for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        count = cut_linked_words_into(text, bounds[i], bounds[i + 1], store, count);
        cut_linked_words(text, bounds[i], bounds[i + 1], appended);
      }
      ASSERT_GE(store.size(), count);
      store.resize(count);
      ASSERT_EQ(exact(store), exact(appended)) << "text: \"" << text << "\", stale " << stale;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, UnitWords, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Wide" : "Narrow";
                         });

}  // namespace
}  // namespace hdlix::flow::unit_words
