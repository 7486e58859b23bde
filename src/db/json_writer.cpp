#include "db/json_writer.h"

#include <iterator>

#include "db/json_format.h"

namespace hdlix {

std::string JsonWriter::write_document(const DependencyDatabase& db) const {
  // A guess from the counts alone: walking every record twice costs more than a rare regrowth.
  const std::size_t estimate = 64 + (db.root_files.size() + db.file_info.size()) * 256;
  std::string out;
  out.reserve(estimate);
  out += json::document_opening;
  json::append_joined(out, db.root_files,
                      [&](const FileInfo& root) { write_file_info(out, root); });
  out += json::file_info_opening;
  // The map's nodes and every string of a record lie scattered over the heap, so the walk
  // waits on memory far more than it formats. The fetches run as a pipeline: while record k
  // is written, the node three ahead, the key, name and include list of the record two ahead,
  // and the include paths of the next record (whose list came in a step before) are fetched.
  const auto end = db.file_info.end();
  auto ahead1 = db.file_info.begin();
  if (ahead1 != end) ++ahead1;
  auto ahead2 = ahead1;
  if (ahead2 != end) ++ahead2;
  json::append_joined(out, db.file_info, [&](const auto& entry) {
    if (ahead2 != end) {
      const auto ahead3 = std::next(ahead2);
      if (ahead3 != end) __builtin_prefetch(&*ahead3);
      const FileInfo& info = ahead2->second;
      __builtin_prefetch(ahead2->first.data());
      __builtin_prefetch(info.name.data());
      __builtin_prefetch(info.includes.data());
      if (info.includes.size() > 2) __builtin_prefetch(info.includes.data() + 2);
      for (const std::string& include : ahead1->second.includes) {
        __builtin_prefetch(include.data());
      }
      ahead1 = ahead2;
      ahead2 = ahead3;
    } else if (ahead1 != end) {
      ahead1 = ahead2;
    }
    json::append_quoted(out, entry.first);
    out += json::key_separator;
    write_file_info(out, entry.second);
  });
  out += json::document_closing;
  return out;
}

void JsonWriter::write_file_info(std::string& out, const FileInfo& info) const {
  out += json::name_opening;
  json::append_quoted(out, info.name);
  out += json::timestamp_opening;
  json::append_timestamp(out, info.timestamp);
  out += json::includes_opening;
  json::append_joined(out, info.includes,
                      [&](const std::string& include) { json::append_quoted(out, include); });
  out += json::record_closing;
}

std::string JsonWriter::escape_string(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  json::append_escaped(out, bytes);
  return out;
}

}  // namespace hdlix
