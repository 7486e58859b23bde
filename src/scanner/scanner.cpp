#include "scanner/scanner.h"

#include <utility>

namespace hdlix {

void Scanner::reset(std::string new_text, std::string new_path) {
  text = std::move(new_text);
  path = std::move(new_path);
  includes.clear();
}

void Scanner::run() {}

}  // namespace hdlix
