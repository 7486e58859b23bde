#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The words the design-unit reader looks at: active code cut into names, keywords and the few
// separators its patterns use, with comments, strings and white space gone.
namespace hdlix::flow::unit_words {

enum class Kind : unsigned char {
  Name,        // a plain identifier not yet told from a keyword
  Identifier,  // plain or escaped (without its backslash)
  Keyword,
  Opener,  // a keyword that declares a unit, or may stand between one and its name
  Scope,   // ::
  Hash,    // # alone; ## is Other
  Dot,
  Colon,
  Macro,  // `name, `` and the like: a macro use breaks a pattern
  Other,  // numbers, $names, every other punctuation
};

struct Word {
  Kind kind = Kind::Other;
  std::string_view text;
};

// Cuts [begin, end) of text into words, appending to out; comments and strings vanish, and a
// run of Other words is kept as its first. A name that starts in the range runs on to the end
// of text, not of the range: ranges never end inside a name.
void cut_words(std::string_view text, std::size_t begin, std::size_t end, std::vector<Word>& out);

// The same cut with the names that stand alone between punctuation (white space between) read
// as punctuation: "x" in "= x;" or "(x)". No pattern of the unit reader uses such a name, and
// on ordinary code they are about half of all names, so the reader's list is shorter by them
// and what it finds is the same. So is a name behind a keyword that opens no declaration when
// punctuation follows it ("x" in "assign x =", "if" in "else if ("), and then the keyword too,
// unless it names a macro (then it is kept as a Keyword); a name that was looked up on the way
// is kept as an Identifier or an Opener.
void cut_linked_words(std::string_view text, std::size_t begin, std::size_t end,
                      std::vector<Word>& out);

// The same cut written over store's elements from used on, growing store when it must; returns
// the count of words in store after the cut. The elements past that count are left as they
// were, so that a store kept from file to file costs no construction of its words.
std::size_t cut_linked_words_into(std::string_view text, std::size_t begin, std::size_t end,
                                  std::vector<Word>& store, std::size_t used);

// Whether the masks are taken 32 bytes at a time (AVX2, where the processor has it) or 16; the
// first is the default where it can be. Returns what is in use now. For tests, which hold
// both against the same reference; not to be called while a cut runs.
bool use_wide_masks(bool on);

}  // namespace hdlix::flow::unit_words
