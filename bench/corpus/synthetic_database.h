#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/dependency_database.h"
#include "db/file_info.h"

namespace hdlix::bench {

// The path of file i in a database shaped like a build of a generated tree: every tenth file
// a root under rtl/, the rest headers spread over four include directories.
inline std::string synthetic_path(std::size_t i) {
  // Appends only: g++ 12 warns falsely (-Wrestrict) on a literal + std::string temporary.
  const std::string digits = std::to_string(i + 1000000).substr(1);
  std::string path;
  if (i % 10 == 0) {
    path.append("rtl/r").append(std::to_string(i % 3)).append("/top_");
    return path.append(digits).append(".sv");
  }
  path.append("inc").append(std::to_string(i % 4)).append("/");
  if (i % 4 == 1) path.append("s").append(std::to_string(i % 7 % 4)).append("/");
  return path.append("hdr_").append(digits).append(".svh");
}

// A database of `files` records with four includes each and realistic timestamps, and its roots.
inline DependencyDatabase synthetic_database(std::size_t files) {
  DependencyDatabase db;
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  for (std::size_t i = 0; i < files; ++i) {
    const std::string path = synthetic_path(i);
    FileInfo& info = db.get_or_insert(path);
    info.name = path;
    info.timestamp = 1700000000.0 + static_cast<double>(next() % 100000000) / 1000.0;
    for (int k = 0; k < 4 && files > 1; ++k)
      info.includes.push_back(synthetic_path(1 + next() % (files - 1)));
  }
  for (std::size_t i = 0; i < files; i += 10) db.add_root(*db.find(synthetic_path(i)));
  return db;
}

}  // namespace hdlix::bench
