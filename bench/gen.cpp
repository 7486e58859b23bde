// hdlix_gen: writes a synthetic SystemVerilog design for the benchmarks.
#include <cstdio>
#include <string>
#include <string_view>

#include "corpus_generator.h"

namespace {

// Prints to stderr for `--help` as well as for mistakes, so stdout carries nothing but the final
// summary; the exit code is left to the caller.
void usage(const char* program) {
  std::fprintf(stderr, "usage: %s --dir DIR [knob value]...\nknobs and their defaults:\n%s",
               program, hdlix::bench::corpus_option_help().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  hdlix::bench::CorpusOptions options;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(argv[0]);
      return 0;
    }
    // Every option but help takes a value, so a name in last place is refused here and `argv[++i]`
    // below stays in range.
    if (!arg.starts_with("--") || i + 1 >= argc) {
      usage(argv[0]);
      return 2;
    }
    const std::string_view value = argv[++i];
    if (arg == "--dir") {
      dir = value;
    } else if (!hdlix::bench::set_corpus_option(options, arg.substr(2), value)) {
      // `i` already stands on the value, so the option's name is at `i - 1`.
      std::fprintf(stderr, "%s: bad option %s %s\n", argv[0], argv[i - 1], argv[i]);
      return 2;
    }
  }
  if (dir.empty()) {
    usage(argv[0]);
    return 2;
  }
  hdlix::bench::Corpus corpus;
  std::string error;
  // A failed write exits with 1, apart from the 2 of a bad command line.
  if (!hdlix::bench::write_corpus(dir, options, corpus, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  std::printf("%s: %zu files, %llu bytes, %zu roots, %zu include directories\n", dir.c_str(),
              corpus.files, static_cast<unsigned long long>(corpus.bytes), corpus.roots.size(),
              corpus.incdirs.size());
  return 0;
}
