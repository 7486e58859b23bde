#include "flow/design_units.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "flow/unit_keywords.h"
#include "flow/unit_words.h"

namespace hdlix::flow {
namespace {

using namespace std::string_view_literals;

using unit_words::cut_linked_words_into;
using unit_words::Kind;
using unit_words::kind_of;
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
// With regions, words is the whole cut of text, every name a Name, and a `begin_keywords region
// reads a word that only a later standard reserves as a name; without, a `begin_keywords ends
// the read and the result is false.
template <bool regions>
bool read_words(Word* words, std::size_t count, std::vector<DeclaredUnit>* declared,
                std::vector<std::string>& packages, std::vector<std::string>& instances,
                std::string_view text = {}) {
  std::vector<unit_words::Standard> standards;
  const auto classify = [&](std::string_view name) {
    const Kind kind = kind_of(name);
    if constexpr (regions) {
      if (kind != Kind::Identifier && !standards.empty() &&
          !unit_words::reserved_under(name, standards.back())) {
        return Kind::Identifier;
      }
    }
    return kind;
  };
  // Most names are followed by punctuation that starts no pattern; only the others are looked
  // up among the keywords, once.
  const auto kind_at = [&](std::size_t i) {
    Word& word = words[i];
    if (word.kind == Kind::Name) word.kind = classify(word.text);
    return word.kind;
  };
  const auto bit = [](Kind kind) { return 1u << static_cast<unsigned>(kind); };
  // The cut tells some names apart from keywords already, where it looked one up.
  const unsigned links = bit(Kind::Name) | bit(Kind::Identifier) | bit(Kind::Keyword) |
                         bit(Kind::Opener) | bit(Kind::Hash) | bit(Kind::Scope) | bit(Kind::Dot);
  // Of the keywords only an opener starts a pattern.
  const unsigned named = bit(Kind::Identifier) | bit(Kind::Opener);
  // A macro use reaches the test below only past the mask, which most words do not pass.
  const unsigned read = named | bit(Kind::Macro);
  for (std::size_t i = 0; i < count; ++i) {
    Word& word = words[i];
    if (word.kind == Kind::Name) {
      if ((links & bit(words[i + 1].kind)) == 0) continue;
      word.kind = classify(word.text);
    }
    if ((read & bit(word.kind)) == 0) continue;
    if (word.kind == Kind::Macro) {
      if (word.text == "`end_keywords"sv) {
        if (!standards.empty()) standards.pop_back();
      } else if (word.text == "`begin_keywords"sv) {
        // A macro's body is read without regions, and goes on past one.
        if constexpr (!regions) {
          if (declared != nullptr) return false;
          continue;
        }
        // The cut dropped the string that names the standard; it is read from the text.
        std::size_t at =
            static_cast<std::size_t>(word.text.data() - text.data()) + word.text.size();
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        const std::size_t close =
            at < text.size() && text[at] == '"' ? text.find('"', at + 1) : std::string_view::npos;
        unit_words::Standard standard = unit_words::Standard::Sv2017;
        if (close != std::string_view::npos) {
          unit_words::standard_named(text.substr(at + 1, close - at - 1), standard);
        }
        standards.push_back(standard);
      }
      continue;
    }
    const Kind kind_here = word.kind;
    if (kind_here == Kind::Opener) {
      UnitKind kind;
      if (declared == nullptr || !declares(word.text, kind)) continue;
      // "virtual interface x", "extern module m (...);" and "interface class c" declare none.
      if (i > 0 && kind_at(i - 1) == Kind::Keyword &&
          (words[i - 1].text == "virtual"sv || words[i - 1].text == "extern"sv)) {
        continue;
      }
      std::size_t n = i + 1;
      if (kind_at(n) == Kind::Opener &&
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
  return true;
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
  if (!read_words<false>(store.data(), count, &units.declared, units.packages, units.instances)) {
    // Rare: the linked cut drops a keyword with the name behind it, which such a region may
    // need, so the code is cut again whole.
    units = FileUnits{};
    std::vector<Word> words;
    for (const TextSpan& span : spans.code) {
      unit_words::cut_words(text, span.begin, std::min<std::size_t>(span.end, text.size()), words);
    }
    words.resize(words.size() + 3);
    read_words<true>(words.data(), words.size() - 3, &units.declared, units.packages,
                     units.instances, text);
  }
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
    read_words<false>(store.data() + skip, count - skip, nullptr, units.macro_packages,
                      units.macro_instances);
  }
  return units;
}

}  // namespace hdlix::flow
