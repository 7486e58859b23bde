// The unit reader's walk over the words of a span, written once and compiled once per
// instruction set, as the scanner's chunk walk is. The file that includes it opens a namespace
// of its own around it (and, for a wider set, a target region) that defines chunk_masks, so
// that the masks' vector code inlines into the walk of each copy. There is deliberately no
// include guard; the includer has already included what is used here: <algorithm>, <bit>,
// <cstddef>, <cstdint>, <cstring>, <string_view>, <vector> and flow/unit_words.h, and defined
// Masks, the byte tests, Reversed, the bit reversals reversed and reversed_three, and Sink.

// The masks of the 64 bytes from base on. Bytes past the end of the text read as neither
// blank nor name byte, so every run stops there, and nothing is read past the end.
[[gnu::always_inline]] inline Masks masks_from(const char* data, std::size_t size,
                                               std::size_t base) {
  if (size - base >= 64) return chunk_masks(data + base);
  if (size >= 64) {
    const unsigned shift = static_cast<unsigned>(64 - (size - base));
    Masks masks = chunk_masks(data + size - 64);
    masks.blanks >>= shift;
    masks.names >>= shift;
    masks.specials >>= shift;
    masks.heads >>= shift;
    masks.label_ends >>= shift;
    masks.colons >>= shift;
    masks.dots >>= shift;
    masks.quotes >>= shift;
    masks.questions >>= shift;
    return masks;
  }
  char tail[64] = {};
  std::memcpy(tail, data + base, size - base);
  return chunk_masks(tail);
}

// Bits at and above position k; none when k is 64 or more.
std::uint64_t from_bit(std::size_t k) { return k < 64 ? ~std::uint64_t{0} << k : 0; }

// Appends word unless it is punctuation after punctuation: no pattern looks at more than one
// separator, so a run of them is kept as one, which spares most of the list's entries.
void push_word(Sink& out, Kind kind, std::string_view text) {
  if (kind == Kind::Other && out.last_is_other()) return;
  out.push(kind, text);
}

// Cuts the word or the comment or string that starts with the special byte at p; returns where
// the cut goes on.
[[gnu::always_inline]] inline std::size_t cut_special(std::string_view text, std::size_t p,
                                                      std::size_t end, Sink& out) {
  const char* data = text.data();
  const char c = data[p];
  const std::size_t start = p;
  if (c == '/' && p + 1 < end && data[p + 1] == '/') {
    const void* line_feed = std::memchr(data + p, '\n', end - p);
    return line_feed == nullptr
               ? end
               : static_cast<std::size_t>(static_cast<const char*>(line_feed) - data);
  }
  if (c == '/' && p + 1 < end && data[p + 1] == '*') {
    p += 2;
    for (;;) {
      const void* star = std::memchr(data + p, '*', end - p);
      if (star == nullptr) return end;
      p = static_cast<std::size_t>(static_cast<const char*>(star) - data) + 1;
      if (p < end && data[p] == '/') return p + 1;
    }
  }
  if (c == '"') {
    ++p;
    while (p < end && data[p] != '"' && data[p] != '\n') p += data[p] == '\\' ? 2 : 1;
    return std::min(end, p + 1);
  }
  if (c == '\\') {
    // An escaped name runs to white space; a backslash before a line feed continues a
    // macro body.
    ++p;
    while (p < end && !is_blank_byte(static_cast<unsigned char>(data[p]))) ++p;
    if (p > start + 1)
      push_word(out, Kind::Identifier, std::string_view(data + start + 1, p - start - 1));
    return p;
  }
  if (c == '`') {
    ++p;
    while (p < end && is_name_byte(static_cast<unsigned char>(data[p]))) ++p;
    push_word(out, Kind::Macro, std::string_view(data + start, p - start));
    return p;
  }
  if (c == '\'') {
    // A based number's digits ('hFF, 'sb1) would otherwise read as a name.
    ++p;
    if (p < end && (data[p] == 's' || data[p] == 'S')) ++p;
    if (p < end && is_base_letter(static_cast<unsigned char>(data[p]))) {
      ++p;
      while (p < end && is_blank_byte(static_cast<unsigned char>(data[p]))) ++p;
      while (p < end && (is_name_byte(static_cast<unsigned char>(data[p])) || data[p] == '?')) {
        ++p;
      }
    }
    push_word(out, Kind::Other, std::string_view(data + start, p - start));
    return p;
  }
  ++p;
  Kind kind = Kind::Other;
  if (c == ':') {
    if (p < end && data[p] == ':') {
      ++p;
      kind = Kind::Scope;
    } else {
      kind = Kind::Colon;
    }
  } else if (c == '#') {
    if (p < end && data[p] == '#') {
      ++p;
    } else {
      kind = Kind::Hash;
    }
  } else if (c == '.') {
    kind = Kind::Dot;
  }
  push_word(out, kind, std::string_view(data + start, p - start));
  return p;
}

// The name starts of a chunk that no pattern can use, as the masks tell: the byte in front of
// the name (white space between) is no name byte, and the byte behind it is plain, punctuation
// that only ever makes a word no pattern reads. Such a name stands between two words that no
// pattern reads, so it reads as one of them. A name whose neighbour lies outside the chunk or
// the range is kept, and so is one behind a comment, a string or another word read byte by
// byte, which the walk marks as it passes.
// Also the names (not numbers) with a name in front and plain punctuation behind, which no
// pattern reads when the name in front is a keyword that opens none; the walk looks that up.
struct Linked {
  std::uint64_t lone = 0;
  std::uint64_t followers = 0;
};

[[gnu::always_inline]] inline Linked lone_names(std::uint64_t names, std::uint64_t heads,
                                                std::uint64_t blanks, std::uint64_t plain,
                                                std::uint64_t valid) {
  const std::uint64_t starts = names & ~(names << 1);
  const std::uint64_t ends = names & ~(names >> 1);
  // Forwards from behind each name end, and from the chunk's start, across white space: the
  // first byte reached is a name start with a name, or nothing, in front.
  const std::uint64_t after_name = (((ends << 1) | 1) + blanks) & ~blanks;
  // Backwards from each plain byte across white space to a name end, then across the name to
  // its start, in reversed bit order where the carry runs the right way.
  const Reversed three = reversed_three(blanks, names, plain);
  const std::uint64_t landed = ((three.c << 1) + three.a) & ~three.a & three.b;
  const std::uint64_t before_plain = reversed(three.b & ~(landed + three.b)) & starts & valid;
  return {before_plain & ~after_name, before_plain & after_name & heads};
}

// The colons of a chunk that read as plain punctuation: a lone colon (no "::") only keeps a
// block's label from reading as a name after "begin :", "fork :" or "end... :", all of which
// end in one of ten letters (d e g k m n p r s y; not the t of "default", nor a based number's
// digit). One with anything else in front (white space between), or nothing in the chunk,
// cannot do that. A colon behind a comment or the like the walk marks.
std::uint64_t plain_colons(const Masks& masks, std::uint64_t valid) {
  const std::uint64_t colons = masks.colons;
  const std::uint64_t single = colons & ~(colons << 1) & ~(colons >> 1) & ~(std::uint64_t{1} << 63);
  const std::uint64_t after_label_end =
      (((masks.label_ends << 1) | 1) + masks.blanks) & ~masks.blanks;
  return single & ~after_label_end & valid;
}

// The dots and apostrophes of a chunk that read as plain punctuation, as the masks tell.
// A dot right in front of a lone name is read by no pattern: the name is none, so the dot
// is no member's mark, and a name in front of the dot finds no name behind it. An apostrophe
// makes a word of plain punctuation whatever follows it, through a based number's digits; with
// plain punctuation, a number or a lone name right behind it, the masks see all the apostrophe
// and what it would take as one run of plain words. Only a question mark behind the digits
// ('b1?0, 'h ?1), which the digits take in and the masks do not, stops that, so an apostrophe
// before a lone name stays a word in a chunk where one such name has one behind it.
[[gnu::always_inline]] inline std::uint64_t plain_marks(const Masks& masks,
                                                        std::uint64_t punctuation,
                                                        std::uint64_t numbers, std::uint64_t lone) {
  std::uint64_t behind = punctuation | numbers;
  const std::uint64_t quoted = (masks.quotes << 1) & lone;
  if (quoted != 0) {
    // From each such name's start across it and the white space behind it; a lone name ends
    // in the chunk, and so does that white space.
    const std::uint64_t after = (quoted + masks.names) & ~masks.names;
    if ((((after + masks.blanks) & ~masks.blanks) & masks.questions) == 0) behind |= lone;
  }
  return (masks.dots & (lone >> 1)) | (masks.quotes & (behind >> 1));
}

// Where the name behind a name that ends at bit e ends, when it is a follower (white space
// between); 0 when it is none. A follower behind a keyword that opens no declaration is read by
// no pattern: it would only tell that keyword from a name, and a keyword reads the same
// whatever follows it; followed by plain punctuation, the follower starts no pattern and ends
// none that the punctuation would not end alike. e is below 64.
[[gnu::always_inline]] inline std::size_t follower_end(std::uint64_t names, std::uint64_t words,
                                                       std::uint64_t followers, std::size_t e) {
  const std::uint64_t rest = words & (~std::uint64_t{0} << e);
  if (((followers >> (std::countr_zero(rest) & 63)) & 1) == 0 || rest == 0) return 0;
  // A follower has plain punctuation behind it in the chunk, so the name ends there.
  return static_cast<std::size_t>(
      std::countr_zero(~names & (~std::uint64_t{0} << std::countr_zero(rest))));
}

// The text goes by in 64-byte chunks turned into masks of blanks and name bytes; the cut hops
// from word start to word start along them, and only comments, strings and the special
// punctuation are read byte by byte. With linked set, the lone names are passed over as
// punctuation.
template <bool linked>
void cut(std::string_view text, std::size_t begin, std::size_t end, Sink& sink) {
  // A copy whose address stays here: the words' stores cannot then reach its count.
  Sink out = sink;
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t p = begin;
  while (p < end) {
    const std::size_t base = p;
    out.reserve_chunk();
    const Masks masks = masks_from(data, size, base);
    const std::uint64_t names = masks.names;
    // The chunk starts where a word may start, so a name byte at bit 0 starts one.
    const std::uint64_t name_starts = names & ~(names << 1);
    const std::uint64_t valid = ~from_bit(end - base);
    const std::uint64_t words = ~masks.blanks & valid;
    std::uint64_t plain = words & ~names & ~masks.specials;
    std::uint64_t events = (name_starts | masks.specials) & valid;
    std::uint64_t followers = 0;
    if constexpr (linked) {
      const std::uint64_t punctuation = plain;
      // Numbers and $names are punctuation to the patterns, and so are the plain colons; the
      // names between such words are too.
      const std::uint64_t colons = plain_colons(masks, valid);
      plain |= colons;
      std::uint64_t numbers = name_starts & ~masks.heads & valid;
      // One that runs on past the chunk is cut as a word, so that the walk goes on behind it.
      if ((names >> 63) != 0)
        numbers &= ~(std::uint64_t{1} << (63 - std::countl_zero(name_starts)));
      const Linked linked_names = lone_names(names, masks.heads, masks.blanks, plain, valid);
      followers = linked_names.followers;
      const std::uint64_t others =
          numbers | linked_names.lone | plain_marks(masks, punctuation, numbers, linked_names.lone);
      plain |= others;
      events &= ~(others | colons);
    }
    // Plain punctuation is no event: of a run of it, with only blanks between, the list keeps
    // just the first byte, and only when the word before is no punctuation. So only the first
    // byte that is no blank behind each word, and at the chunk's start, is looked at. A lone
    // name that the walk came to read after all is no punctuation.
    // Positions k are below 64 here, so the shifts need no guard.
    const auto punctuation_at = [&](unsigned k) {
      const std::uint64_t rest = words & (~std::uint64_t{0} << k);
      if (rest == 0) return;
      const unsigned j = static_cast<unsigned>(std::countr_zero(rest));
      if ((((plain & ~events) >> j) & 1) != 0 && !out.last_is_other()) {
        out.push(Kind::Other, std::string_view(data + base + j, 1));
      }
    };
    punctuation_at(0);
    p = std::min(end, base + 64);
    while (events != 0) {
      const unsigned i = static_cast<unsigned>(std::countr_zero(events));
      const std::size_t at = base + i;
      std::size_t next;
      bool read_through = false;
      if (((names >> i) & 1) != 0) {
        const std::uint64_t after = ~names & (~std::uint64_t{1} << i);
        // Bounded by the text, not the span: a span ends before a directive's backtick, after
        // a line feed or at the end of the text, never inside a name.
        std::size_t stop;
        if (after != 0) {
          stop = base + static_cast<std::size_t>(std::countr_zero(after));
        } else {
          stop = base + 64;
          while (stop < size && is_name_byte(static_cast<unsigned char>(data[stop]))) ++stop;
        }
        if (((masks.heads >> i) & 1) != 0) {
          const std::string_view name(data + at, stop - at);
          Kind kind = Kind::Name;
          next = stop;
          if constexpr (linked) {
            if (after != 0) {
              const std::size_t behind = follower_end(names, words, followers, stop - base);
              if (behind != 0) {
                // The reader would look this name up anyway, as a name follows it.
                kind = kind_of(name);
                if (kind == Kind::Keyword) next = base + behind;
              }
            }
          }
          // A keyword whose follower was passed over is followed by plain punctuation, and no
          // pattern reads it there, so it goes too: unless it names a macro, which the reader
          // of a macro's body counts on as its second word.
          if (kind != Kind::Keyword || out.last_is(Kind::Macro)) out.push(kind, name);
        } else {
          // A number or a $name.
          next = std::min(stop, end);
          push_word(out, Kind::Other, std::string_view(data + at, next - at));
        }
      } else {
        const auto byte = static_cast<unsigned char>(data[at]);
        next = cut_special(text, at, end, out);
        // What such a cut passed over (a comment, a string, an escaped name, a based number)
        // is no word the masks know of, so the name or colon behind it is read whatever the
        // masks say.
        read_through = byte != ':' && byte != '#' && byte != '.';
      }
      if (next - base >= 64 || next >= end) {
        p = next;
        break;
      }
      const auto k = static_cast<unsigned>(next - base);
      events &= ~std::uint64_t{0} << k;
      if (linked && read_through) {
        const std::uint64_t rest = words & (~std::uint64_t{0} << k);
        if (rest != 0 && (((names | masks.colons) >> std::countr_zero(rest)) & 1) != 0) {
          events |= rest & (~rest + 1);
        }
      }
      // A special cut may stop inside a run of name bytes ('s before a name): the rest of
      // the run is a word of its own.
      if (((names >> k) & 1) != 0) events |= std::uint64_t{1} << k;
      punctuation_at(k);
    }
  }
  sink = out;
}
