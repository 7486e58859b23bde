// Any bytes, run through a Scanner: it must end at the end of the text with line and column
// describing that position, whatever the text holds, and must agree with a plain byte-by-byte
// reading of the same rules on every include, macro and open conditional.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "plain_scanner.h"
#include "scanner/byte_scan.h"
#include "scanner/scanner.h"
#include "support/token_reader.h"

namespace {

using hdlix::fuzz::require;

// Line and column of the end of text, counted here without the scanner: 1 plus the line feeds,
// and 1 plus the bytes after the last one.
void require_position_at_end(const hdlix::Scanner& scanner, const std::string& text) {
  std::int64_t line = 1;
  std::int64_t column = 1;
  for (const char byte : text) {
    if (byte == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  require(scanner.pos == text.size(), "pos equals the length of the text after the scan");
  require(scanner.at_end(), "at_end after the scan");
  require(scanner.line == line, "line is 1 plus the line feeds in the text");
  require(scanner.column == column, "column is 1 plus the bytes since the last line feed");
}

void require_sane_includes(const hdlix::Scanner& scanner) {
  for (const std::string& name : scanner.includes) {
    require(!name.empty(), "an include name is never empty");
    require(name.find('\n') == std::string::npos, "an include name never spans a line feed");
  }
}

// A plain byte-by-byte reading of the same rules, with the same settings, must end where the
// scanner ends, collect the same includes and leave the same macros and conditionals.
void require_plain_agrees(const hdlix::Scanner& scanner, const std::string& text,
                          bool all_branches) {
  hdlix::fuzz::PlainScanner plain(text);
  plain.all_branches = all_branches;
  if (all_branches) plain.macros["A"] = "1";
  plain.run();
  require(plain.pos == text.size() && plain.line == scanner.line && plain.column == scanner.column,
          "the plain reading ends where the scanner ends");
  require(plain.includes == scanner.includes, "the plain reading collects the same includes");
  require(plain.conditionals == scanner.conditionals,
          "the plain reading leaves the same conditionals open");
  require(plain.macros.size() == scanner.macros.size(), "the plain reading defines as many macros");
  for (const auto& [name, body] : plain.macros) {
    const std::string* stored = scanner.macros.find(name);
    require(stored != nullptr && *stored == body, "the plain reading defines the same macros");
  }
}

// The walk of the x86-64 baseline and, where the processor has it, the AVX2 walk leave the
// scanner exactly as run() did.
void require_same_walks(const hdlix::Scanner& scanner, const std::string& text) {
  for (const bool avx2 : {false, true}) {
    if (avx2 && !hdlix::byte_scan::avx2_supported()) continue;
    hdlix::Scanner walked;
    walked.reset(text);
    if (avx2) {
      walked.run_avx2();
    } else {
      walked.run_baseline();
    }
    require(
        walked.pos == scanner.pos && walked.line == scanner.line && walked.column == scanner.column,
        "each walk ends where run() ends");
    require(walked.includes == scanner.includes, "each walk collects the includes run() does");
    require(walked.conditionals == scanner.conditionals,
            "each walk leaves the conditionals run() leaves");
    require(walked.macros.size() == scanner.macros.size(), "each walk defines as many macros");
    scanner.macros.for_each([&walked](std::string_view name, std::string_view body) {
      const std::string* stored = walked.macros.find(name);
      require(stored != nullptr && *stored == body, "each walk defines the same macros");
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  hdlix::Scanner scanner;
  scanner.reset(text);
  scanner.run();
  require_position_at_end(scanner, text);
  require_sane_includes(scanner);

  // The same text token by token: every token but End moves forward and reports the position
  // the scanner reached, and the directives come out exactly as in run().
  hdlix::Scanner stepped;
  stepped.reset(text);
  for (;;) {
    const std::uint64_t before = stepped.pos;
    const hdlix::testing::Token token = hdlix::testing::lex_token(stepped);
    require(token.line == stepped.line && token.column == stepped.column,
            "a token carries the scanner's position after it");
    if (token.kind == hdlix::testing::TokenKind::End) break;
    require(stepped.pos > before, "every token but End consumes at least one byte");
  }
  require_position_at_end(stepped, text);
  require(stepped.includes == scanner.includes, "lex_token to End collects what run() collects");
  require(stepped.conditionals == scanner.conditionals,
          "lex_token to End leaves the conditionals run() leaves");
  require(stepped.macros.size() == scanner.macros.size(),
          "lex_token to End defines as many macros as run()");

  require_plain_agrees(scanner, text, false);

  // Both bulk walks, whichever run() chose, end in the same state.
  require_same_walks(scanner, text);

  // The settings the layer above the library turns on: every branch acting, and a macro that
  // stands before the first byte.
  hdlix::Scanner every_branch;
  every_branch.all_branches = true;
  every_branch.macros.insert("A", "1");
  every_branch.reset(text);
  every_branch.run();
  require_position_at_end(every_branch, text);
  require_sane_includes(every_branch);
  require_plain_agrees(every_branch, text, true);
  return 0;
}
