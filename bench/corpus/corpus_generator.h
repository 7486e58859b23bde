#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hdlix::bench {

// The knobs of a synthetic design. Shares are the chance that one generated item (a statement,
// a comment, a directive group) is of that kind, so they approximate shares of the text.
struct CorpusOptions {
  std::uint64_t seed = 1;
  // Roots and headers together; the chain below comes on top.
  std::size_t files = 1000;
  std::size_t average_size = 10000;
  // Includes per file that has a layer below it.
  std::size_t fanout = 4;
  // Layers of headers below the roots; the last layer includes nothing.
  std::size_t depth = 4;
  std::size_t incdirs = 4;
  // Directories the roots are spread over; each joins the search list when a build reaches it.
  std::size_t source_dirs = 2;
  double root_share = 0.1;
  // Share of headers that live in a subdirectory of their include directory and are named
  // with it ("s1/hdr_000042.svh").
  double subdir_share = 0.25;
  // How many such subdirectories there are ("s0" to "s<N-1>"): each is probed, and absent, in
  // most include directories.
  std::size_t subdir_names = 4;
  // Headers that every root includes first, as a large design's assertion or macro package:
  // "common/cmn_000000.svh" and on, in the last include directory, so that a search for them
  // walks the whole list.
  std::size_t common_headers = 0;
  double comment_share = 0.15;
  double string_share = 0.05;
  double macro_share = 0.05;
  // Share of code blocks, and separately of includes, that stand under `ifdef/`ifndef.
  double conditional_share = 0.15;
  // Share of files that also include one of a few names that exist in no directory.
  double missing_share = 0.0;
  // Length of one include chain hanging off the first root: c_0 includes c_1 includes ...
  std::size_t chain = 0;
  bool crlf = false;
};

// What write_corpus left on disk, with paths relative to its directory.
struct Corpus {
  std::vector<std::string> incdirs;
  std::vector<std::string> roots;
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// Writes the design under dir and a manifest dir/corpus.txt ("incdir <path>" and "root <path>"
// lines after a comment line with the knobs). The same options give the same bytes. A directory
// that holds an earlier corpus is replaced; any other non-empty directory is refused. Returns
// false with a message in error when the tree cannot be written.
bool write_corpus(const std::string& dir, const CorpusOptions& options, Corpus& corpus,
                  std::string& error);

// Sets the knob named like the field, with dashes for underscores ("average-size"); "crlf"
// takes "0" or "1". False for an unknown name or a value that does not parse.
bool set_corpus_option(CorpusOptions& options, std::string_view name, std::string_view value);

// One line per knob with its default, for a program's usage text.
std::string corpus_option_help();

// Reads the manifest that write_corpus wrote into dir.
bool read_manifest(const std::string& dir, Corpus& corpus, std::string& error);

// The classes of in-memory text that the scanner benchmarks run on.
enum class TextClass {
  Ordinary,
  CommentDense,
  StringDense,
  DirectiveDense,
  // Code without a single line break, as a netlist writer may emit it.
  LongLine,
  Crlf,
};

const char* text_class_name(TextClass text_class);

// About size bytes (never fewer) of source text of the given class; the same seed gives the
// same text.
std::string generate_text(TextClass text_class, std::size_t size, std::uint64_t seed);

}  // namespace hdlix::bench
