// The bulk walk of Scanner::run, written once and compiled once per instruction set. The file
// that includes it opens a namespace of its own around it (and, for a wider set, a target
// region), so that the chunk's vector code inlines into the loop of each copy. There is
// deliberately no include guard; the includer has already included what is used here:
// <bit>, <cstdint>, <cstring>, <string_view>, scanner/byte_scan.h, scanner/char_class.h and
// scanner/scanner.h.
//
// Identifiers, numbers, punctuation and whitespace never consume "/", a double quote or a
// backtick, so outside comments, strings and directive operands each of those three bytes
// starts a token, and the bytes between them matter only to line and column. The text goes
// by in 64-byte chunks, each turned into bit masks of the bytes that steer the scan; the walk
// hops from bit to bit, and the line feeds of a chunk are counted together. Directive
// handlers consume through the primitives, which keep line and column themselves, and the
// walk picks up wherever they stop.

// What the bytes from the current one on mean to the scan.
enum class Mode { Code, LineComment, BlockComment, String };

// Bits at and above position k of a chunk; none when k is past the chunk.
inline std::uint64_t from_bit(unsigned k) { return k < 64 ? ~std::uint64_t{0} << k : 0; }
inline std::uint64_t below_bit(unsigned k) {
  return k < 64 ? (std::uint64_t{1} << k) - 1 : ~std::uint64_t{0};
}

// Counts the line feeds of a 64-bit chunk mask into at; chunk is the offset of bit 0.
template <class Chunk>
inline void count_line_feeds(std::uint64_t line_feeds, std::uint64_t chunk,
                             byte_scan::LinePosition& at) {
  if (line_feeds == 0) return;
  at.line += Chunk::popcount(line_feeds);
  at.line_start = chunk + 64 - static_cast<unsigned>(std::countl_zero(line_feeds));
}

// The masks of a whole chunk that the quiet loop stopped at, handed on so that the walk does
// not load and compare the chunk a second time.
struct StopMasks {
  std::uint64_t code_stops = 0;
  std::uint64_t line_feeds = 0;
  bool taken = false;
};

// Crosses the whole chunks from chunk on that hold no "/", double quote or backtick, counting
// their line feeds into at, and returns the offset of the first chunk that holds one (its
// masks in stop) or has fewer than 64 bytes left. Most of a file is such code, so this loop is
// kept to the loads, the two masks and the count: the line's start is found once, from the
// last chunk that held a line feed, rather than at every chunk.
template <class Chunk>
inline std::uint64_t skip_quiet_code(const char* data, std::uint64_t chunk, std::uint64_t size,
                                     byte_scan::LinePosition& at, StopMasks& stop) {
  std::uint32_t line = at.line;
  std::uint64_t last_line_feeds = 0;
  std::uint64_t last_chunk = 0;
  while (size - chunk >= 64) {
    const Chunk vectors(data + chunk);
    const std::uint64_t code_stops = vectors.template mask<'/', '"', '`'>();
    const std::uint64_t line_feeds = vectors.template mask<'\n'>();
    if (code_stops != 0) {
      stop = {code_stops, line_feeds, true};
      break;
    }
    line += Chunk::popcount(line_feeds);
    if (line_feeds != 0) {
      last_line_feeds = line_feeds;
      last_chunk = chunk;
    }
    chunk += 64;
  }
  at.line = line;
  if (last_line_feeds != 0) {
    at.line_start = last_chunk + 64 - static_cast<unsigned>(std::countl_zero(last_line_feeds));
  }
  return chunk;
}

template <class Chunk>
void walk(Scanner& scanner) {
  const char* data = scanner.text.data();
  const std::uint64_t size = scanner.text.size();
  byte_scan::LinePosition at{static_cast<std::uint32_t>(scanner.line),
                             scanner.pos - (static_cast<std::uint32_t>(scanner.column) - 1u)};
  Mode mode = Mode::Code;
  std::uint64_t chunk = scanner.pos;
  // The first bit of the chunk not consumed yet. A two-byte step from the last bit of a chunk
  // leaves it at 64 or 65, which carries into the next chunk.
  unsigned k = 0;
  char tail[64];
  while (chunk < size) {
    StopMasks stop;
    if (mode == Mode::Code && k == 0) {
      chunk = skip_quiet_code<Chunk>(data, chunk, size, at, stop);
      if (chunk == size) break;
    }
    const char* bytes = data + chunk;
    // Masks of a chunk loaded further back are shifted down, so that bit 0 is still the byte
    // at chunk.
    unsigned shift = 0;
    if (size - chunk < 64) {
      if (size >= 64) {
        // The text's last 64 bytes: nothing is read past its end, and nothing is copied.
        shift = static_cast<unsigned>(64 - (size - chunk));
        bytes = data + size - 64;
      } else {
        // Zero padding is none of the steering bytes, so the masks end with the text.
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, bytes, size - chunk);
        bytes = tail;
      }
    }
    std::uint64_t code_stops = stop.code_stops;
    // The line feeds of the chunk not counted yet; a directive handler counts those it
    // consumes, and they are cleared here.
    std::uint64_t line_feeds = stop.line_feeds;
    if (!stop.taken) {
      const Chunk vectors(bytes);
      code_stops = vectors.template mask<'/', '"', '`'>() >> shift;
      line_feeds = vectors.template mask<'\n'>() >> shift;
    }
    // Most chunks hold nothing that changes the mode: code without a steering byte, or the
    // middle of a line comment. They only count their line feeds.
    if ((mode == Mode::Code && (code_stops & from_bit(k)) == 0) ||
        (mode == Mode::LineComment && (line_feeds & from_bit(k)) == 0)) {
      count_line_feeds<Chunk>(line_feeds, chunk, at);
      k = k > 64 ? k - 64 : 0;
      chunk += 64;
      continue;
    }
    // Only strings and block comments need these. They load the chunk again rather than keep
    // its registers alive across a directive's call, which would spill them on every chunk.
    std::uint64_t string_stops = 0;
    std::uint64_t stars = 0;
    bool have_string_stops = false;
    bool have_stars = false;
    while (k < 64) {
      if (mode == Mode::Code) {
        const std::uint64_t hits = code_stops & from_bit(k);
        if (hits == 0) break;
        const unsigned i = static_cast<unsigned>(std::countr_zero(hits));
        const std::uint64_t at_byte = chunk + i;
        const char b = data[at_byte];
        if (b == '/') {
          const char next = at_byte + 1 < size ? data[at_byte + 1] : '\0';
          k = i + 1;
          if (next == '/') {
            // The comment ends behind the chunk's next line feed, when it has one.
            const std::uint64_t ends = line_feeds & from_bit(i + 2);
            if (ends != 0) {
              k = static_cast<unsigned>(std::countr_zero(ends)) + 1;
            } else {
              mode = Mode::LineComment;
              k = i + 2;
            }
          } else if (next == '*') {
            mode = Mode::BlockComment;
            k = i + 2;
          }
        } else if (b == '"') {
          mode = Mode::String;
          k = i + 1;
        } else {
          const std::uint64_t name_end = byte_scan::find_name_end(data, at_byte + 1, size);
          k = i + 1;
          if (name_end == at_byte + 1) continue;
          // Neither the backtick nor the name holds a line feed.
          count_line_feeds<Chunk>(line_feeds & below_bit(i), chunk, at);
          scanner.pos = name_end;
          scanner.line = static_cast<std::int32_t>(at.line);
          scanner.column =
              static_cast<std::int32_t>(static_cast<std::uint32_t>(name_end - at.line_start) + 1u);
          scanner.dispatch_directive(std::string_view(data + at_byte + 1, name_end - at_byte - 1));
          at = {static_cast<std::uint32_t>(scanner.line),
                scanner.pos - (static_cast<std::uint32_t>(scanner.column) - 1u)};
          if (scanner.pos - chunk < 64) {
            k = static_cast<unsigned>(scanner.pos - chunk);
            line_feeds &= from_bit(k);
          } else {
            // The walk goes on at pos, as the chunk after this one.
            chunk = scanner.pos - 64;
            line_feeds = 0;
            k = 64;
          }
        }
      } else if (mode == Mode::LineComment) {
        const std::uint64_t hits = line_feeds & from_bit(k);
        if (hits == 0) break;
        k = static_cast<unsigned>(std::countr_zero(hits)) + 1;
        mode = Mode::Code;
      } else if (mode == Mode::String) {
        if (!have_string_stops) {
          string_stops = Chunk(bytes).template mask<'"', '\\', '\n'>() >> shift;
          have_string_stops = true;
        }
        const std::uint64_t hits = string_stops & from_bit(k);
        if (hits == 0) break;
        const unsigned i = static_cast<unsigned>(std::countr_zero(hits));
        const char b = data[chunk + i];
        if (b == '\\') {
          // A backslash takes the next byte along, a line feed included.
          k = i + 2;
        } else {
          // A closing quote is consumed; a line feed ends the string and is left over.
          k = b == '"' ? i + 1 : i;
          mode = Mode::Code;
        }
      } else {
        if (!have_stars) {
          stars = Chunk(bytes).template mask<'*'>() >> shift;
          have_stars = true;
        }
        const std::uint64_t hits = stars & from_bit(k);
        if (hits == 0) break;
        const unsigned i = static_cast<unsigned>(std::countr_zero(hits));
        const std::uint64_t at_byte = chunk + i;
        k = i + 1;
        if (at_byte + 1 < size && data[at_byte + 1] == '/') {
          k = i + 2;
          mode = Mode::Code;
        }
      }
    }
    count_line_feeds<Chunk>(line_feeds, chunk, at);
    k = k > 64 ? k - 64 : 0;
    chunk += 64;
  }
  scanner.pos = size;
  scanner.line = static_cast<std::int32_t>(at.line);
  scanner.column = static_cast<std::int32_t>(static_cast<std::uint32_t>(size - at.line_start) + 1u);
}
