#include "flow/file_list.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace hdlix::flow {
namespace {

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool is_name(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Bytes that neither end a word nor quote, expand or escape: most of a list is runs of them.
// Where quotes are kept, or variables, those bytes are plain too.
constexpr std::array<bool, 256> plain_table(ListQuotes quotes, ListVariables variables) {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    const char byte = static_cast<char>(c);
    const bool quoting = byte == '\'' || byte == '"' || byte == '\\';
    table[c] = !is_space(byte) && (byte != '$' || variables == ListVariables::Kept) &&
               (quotes == ListQuotes::Kept || !quoting);
  }
  return table;
}

// Indexed by quotes, then variables.
constexpr std::array<std::array<std::array<bool, 256>, 2>, 2> plain_tables = {{
    {plain_table(ListQuotes::Removed, ListVariables::Expanded),
     plain_table(ListQuotes::Removed, ListVariables::Kept)},
    {plain_table(ListQuotes::Kept, ListVariables::Expanded),
     plain_table(ListQuotes::Kept, ListVariables::Kept)},
}};

// pos is on a "$": appends the variable's value, or the "$" itself when no name follows, and
// moves pos past what it read. The reference never spans a line break. False, with why set,
// for an unset variable or an unterminated ${ / $(.
bool expand_at(std::string_view text, std::size_t& pos, const Environment& environment,
               std::string& out, std::string& why) {
  const char open = pos + 1 < text.size() ? text[pos + 1] : '\0';
  std::string name;
  if (open == '{' || open == '(') {
    const char close = open == '{' ? '}' : ')';
    std::size_t end = pos + 2;
    while (end < text.size() && text[end] != close && text[end] != '\n') ++end;
    if (end == text.size() || text[end] != close) {
      why = std::string("unterminated $") + open;
      return false;
    }
    name.assign(text.substr(pos + 2, end - pos - 2));
    if (name.empty()) {
      why = std::string("empty variable name in $") + open + close;
      return false;
    }
    pos = end + 1;
  } else if (is_name_start(open)) {
    std::size_t end = pos + 1;
    while (end < text.size() && is_name(text[end])) ++end;
    name.assign(text.substr(pos + 1, end - pos - 1));
    pos = end;
  } else {
    out += text[pos++];
    return true;
  }
  const std::optional<std::string> value = environment(name);
  if (!value) {
    why = "environment variable " + name + " is not set";
    return false;
  }
  out += *value;
  return true;
}

// A cursor over one list's text that counts lines as it goes.
class ListCutter {
 public:
  ListCutter(std::string_view list_text, std::string_view list_file, const Environment& env,
             std::string& error_out, ListQuotes list_quotes, ListVariables list_variables)
      : text(list_text),
        file(list_file),
        environment(env),
        error(error_out),
        quotes(list_quotes),
        variables(list_variables),
        plain_bytes_here(plain_tables[list_quotes == ListQuotes::Kept ? 1 : 0]
                                     [list_variables == ListVariables::Kept ? 1 : 0]) {}

  bool run(std::vector<ListWord>& words) {
    // Most lists hold a word a line: room for that many is taken at once rather than grown,
    // up to a bound, so that a list of blank lines takes no room for words it does not hold.
    constexpr std::size_t most_reserved = std::size_t{1} << 16;
    std::size_t lines = 0;
    for (std::string_view rest = text; lines < most_reserved; ++lines) {
      const std::size_t line_end = rest.find('\n');
      if (line_end == std::string_view::npos) break;
      rest.remove_prefix(line_end + 1);
    }
    words.reserve(words.size() + lines + 1);
    while (true) {
      while (pos < text.size() && is_space(text[pos])) take();
      if (pos == text.size()) return true;
      if (comment_starts()) {
        if (!skip_comment()) return false;
        continue;
      }
      // "#" as the first thing on a line makes the line a comment (generated lists carry
      // them); further along a line it is text, as it is to the compilers.
      if (text[pos] == '#' && line_is_blank_before(pos)) {
        while (pos < text.size() && text[pos] != '\n') take();
        continue;
      }
      // A word of plain bytes alone, as most are, is made in its place from them.
      std::size_t end = pos;
      while (end < text.size() && plain(text[end])) ++end;
      if (end > pos && (end == text.size() || is_space(text[end]))) {
        words.push_back(ListWord{std::string(text.substr(pos, end - pos)), line});
        pos = end;
        continue;
      }
      ListWord word;
      word.line = line;
      bool quoted = false;
      if (!read_word(word.text, quoted)) return false;
      if (!word.text.empty() || quoted) words.push_back(std::move(word));
    }
  }

 private:
  bool plain(char c) const { return plain_bytes_here[static_cast<unsigned char>(c)]; }

  char take() {
    const char c = text[pos++];
    if (c == '\n') ++line;
    return c;
  }
  char at(std::size_t k) const { return pos + k < text.size() ? text[pos + k] : '\0'; }
  bool comment_starts() const { return at(0) == '/' && (at(1) == '/' || at(1) == '*'); }
  bool line_is_blank_before(std::size_t k) const {
    while (k > 0 && text[k - 1] != '\n') {
      if (!is_space(text[k - 1])) return false;
      --k;
    }
    return true;
  }

  // pos is on a backslash: the byte after it joins the word as it is, a blank or a quote too.
  // A line break after it counts as a blank, the way the compilers join a list's lines.
  void escape(std::string& out) {
    ++pos;
    if (pos == text.size()) {
      out += '\\';
      return;
    }
    const char c = take();
    out += c == '\n' ? ' ' : c;
  }

  bool fail(std::int32_t where, const std::string& why) {
    error.assign(file).append(":").append(std::to_string(where)).append(": ").append(why);
    return false;
  }

  bool skip_comment() {
    const std::int32_t opened = line;
    if (at(1) == '/') {
      while (pos < text.size() && text[pos] != '\n') take();
      return true;
    }
    pos += 2;
    while (pos < text.size()) {
      if (at(0) == '*' && at(1) == '/') {
        pos += 2;
        return true;
      }
      take();
    }
    return fail(opened, "unterminated /* comment");
  }

  // Reads one argument up to unquoted whitespace or the end. A comment opener inside a word
  // is part of it ("+incdir+a//b" names a directory): the compilers read it so.
  bool read_word(std::string& out, bool& quoted) {
    while (pos < text.size() && !is_space(text[pos])) {
      const char c = text[pos];
      if (quotes == ListQuotes::Removed && (c == '\'' || c == '"')) {
        quoted = true;
        const std::int32_t opened = line;
        ++pos;
        while (pos < text.size() && text[pos] != c) {
          if (c == '"' && text[pos] == '$' && variables == ListVariables::Expanded) {
            if (!expand(out)) return false;
          } else if (c == '"' && text[pos] == '\\') {
            escape(out);
          } else {
            out += take();
          }
        }
        if (pos == text.size()) {
          return fail(opened,
                      std::string("unterminated ") + (c == '"' ? "double" : "single") + " quote");
        }
        ++pos;
      } else if (c == '$' && variables == ListVariables::Expanded) {
        if (!expand(out)) return false;
      } else if (c == '\\' && quotes == ListQuotes::Removed) {
        escape(out);
      } else {
        // A run of bytes that neither quote, expand, escape nor end the word is taken whole;
        // none of them is a line break.
        std::size_t end = pos + 1;
        while (end < text.size() && plain(text[end])) ++end;
        out.append(text.substr(pos, end - pos));
        pos = end;
      }
    }
    return true;
  }

  bool expand(std::string& out) {
    std::string why;
    return expand_at(text, pos, environment, out, why) || fail(line, why);
  }

  std::string_view text;
  std::string_view file;
  const Environment& environment;
  std::string& error;
  ListQuotes quotes;
  ListVariables variables;
  const std::array<bool, 256>& plain_bytes_here;
  std::size_t pos = 0;
  std::int32_t line = 1;
};

}  // namespace

Environment process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

bool split_file_list(std::string_view text, std::string_view file, const Environment& environment,
                     std::vector<ListWord>& words, std::string& error, ListQuotes quotes,
                     ListVariables variables) {
  return ListCutter(text, file, environment, error, quotes, variables).run(words);
}

bool expand_variables(std::string_view word, const Environment& environment, std::string& out,
                      std::string& error) {
  out.clear();
  std::size_t pos = 0;
  while (pos < word.size()) {
    const std::size_t dollar = word.find('$', pos);
    out.append(word.substr(pos, dollar - pos));
    if (dollar == std::string_view::npos) return true;
    pos = dollar;
    if (!expand_at(word, pos, environment, out, error)) return false;
  }
  return true;
}

}  // namespace hdlix::flow
