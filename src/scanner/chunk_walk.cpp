// Scanner::run, and the bulk walk of chunk_walk.h compiled for the x86-64 baseline; the copy
// for AVX2 is in chunk_walk_avx2.cpp.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scanner/byte_scan.h"
#include "scanner/char_class.h"
#include "scanner/scanner.h"

namespace hdlix {

namespace {
namespace baseline {
#include "scanner/chunk_walk.h"
}  // namespace baseline
}  // namespace

// The one scan of a file. The tests hold it against a token-by-token reading of the same rules
// (tests/support/token_reader.h), which must leave the scanner in exactly this state.
void Scanner::run() {
  if (byte_scan::avx2_supported()) {
    run_avx2();
  } else {
    run_baseline();
  }
  if (code_spans != nullptr) code_spans->close_at(text.size());
}

void Scanner::run_baseline() { baseline::walk<byte_scan::BaselineChunk>(*this); }

}  // namespace hdlix
