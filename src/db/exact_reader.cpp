#include "db/exact_reader.h"

#include <cstring>

#include "db/json_format.h"

namespace hdlix {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool ExactReader::take_literal(std::string_view text, std::size_t& pos,
                               std::string_view literal) {
  if (text.size() - pos < literal.size() ||
      std::memcmp(text.data() + pos, literal.data(), literal.size()) != 0) {
    return false;
  }
  pos += literal.size();
  return true;
}

bool ExactReader::read_time(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && text[pos] == '-') ++pos;
  const std::size_t digits = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  if (pos == digits || pos >= text.size() || text[pos] != '.') return false;
  ++pos;
  for (int i = 0; i < json::timestamp_decimals; ++i, ++pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  }
  return true;
}

bool ExactReader::read_string(std::string_view text, std::size_t& pos, std::string_view& value,
                              std::deque<std::string>& decoded) {
  if (pos >= text.size() || text[pos] != '"') return false;
  const std::size_t start = ++pos;
  // Most strings hold no escape and are taken as they stand: the first byte that the writer
  // escapes ends them, and is then their closing quote.
  pos = json::find_escaped(text, pos);
  if (pos < text.size() && text[pos] == '"') {
    value = text.substr(start, pos - start);
    ++pos;
    return true;
  }
  std::string& out = decoded.emplace_back(text.substr(start, pos - start));
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos++]);
    if (b == '"') {
      value = out;
      return true;
    }
    // The writer escapes every control byte.
    if (b < 0x20) return false;
    if (b != '\\') {
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (pos >= text.size()) return false;
    switch (text[pos++]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        // Only the forms the writer gives: \u0000 to \u001f, in lowercase.
        if (pos + 4 > text.size() || text[pos] != '0' || text[pos + 1] != '0') return false;
        const int high = hex_digit(text[pos + 2]);
        const int low = hex_digit(text[pos + 3]);
        if (high < 0 || high > 1 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
        pos += 4;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// One record object; with key, the file_info entry it is stored under, whose path, time and
// includes are kept. Without, a root record, whose name alone counts.
bool ExactReader::read_record(std::size_t& pos, const std::string_view* key) {
  std::string_view name;
  if (!take_literal(text, pos, json::name_opening) ||
      !read_string(text, pos, name, view->decoded) ||
      !take_literal(text, pos, json::timestamp_opening)) {
    return false;
  }
  // The writer's fixed notation: an optional minus, digits, a point and six digits. Kept as
  // text: a file's time is compared in this form first, and converted only when it differs.
  const std::size_t start = pos;
  if (!read_time(text, pos)) return false;
  const std::string_view timestamp = text.substr(start, pos - start);
  if (!take_literal(text, pos, json::includes_opening)) return false;
  std::vector<std::string_view>& includes = view->include_paths;
  const std::size_t first_include = includes.size();
  if (pos < text.size() && text[pos] == '"') {
    do {
      std::string_view include;
      if (!read_string(text, pos, include, view->decoded)) return false;
      includes.push_back(include);
    } while (take_literal(text, pos, json::separator));
  }
  if (!take_literal(text, pos, json::record_closing)) return false;
  if (key == nullptr) {
    includes.resize(first_include);
    view->roots.push_back(name);
  } else {
    view->records.push_back(
        DocumentView::Record{*key, timestamp, 0.0, first_include, includes.size() - first_include});
  }
  return true;
}

bool ExactReader::read(std::string_view document, DocumentView& out) {
  out.clear();
  return document.ends_with(json::document_closing) &&
         read_members(document.substr(0, document.size() - 1), out);
}

bool ExactReader::read_members(std::string_view document, DocumentView& out) {
  text = document;
  view = &out;
  out.clear();
  std::size_t pos = 0;
  if (!take_literal(text, pos, json::document_opening)) return false;
  if (pos < text.size() && text[pos] == '{') {
    do {
      if (!read_record(pos, nullptr)) return false;
    } while (take_literal(text, pos, json::separator));
  }
  if (!take_literal(text, pos, json::file_info_opening)) return false;
  if (pos < text.size() && text[pos] == '"') {
    do {
      std::string_view key;
      if (!read_string(text, pos, key, out.decoded) ||
          !take_literal(text, pos, json::key_separator) || !read_record(pos, &key)) {
        return false;
      }
    } while (take_literal(text, pos, json::separator));
  }
  // The file_info object's brace; the document's own comes after any further members.
  return take_literal(text, pos, json::document_closing.substr(0, 1)) && pos == text.size();
}

}  // namespace hdlix
