#include "corpus_generator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace hdlix::bench {
namespace {

// splitmix64: tiny, fast and fully defined here, so the bytes of a corpus do not depend on
// the standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }

  std::uint64_t state;
};

std::uint64_t mix_seed(std::uint64_t seed, std::uint64_t stream) {
  return Random(seed ^ (stream * 0xD1B54A32D192ED03ull)).next();
}

constexpr std::string_view words[] = {
    "data",    "valid", "ready",   "addr",   "burst",  "beat",   "fifo",     "credit",
    "state",   "next",  "count",   "enable", "flush",  "stall",  "hazard",   "commit",
    "lane",    "phase", "sample",  "parity", "error",  "status", "config",   "irq",
    "tag",     "way",   "line",    "refill", "evict",  "snoop",  "grant",    "request",
    "pointer", "depth", "width",   "mask",   "shift",  "carry",  "overflow", "pending",
    "retry",   "timer", "timeout", "window", "bank",   "row",    "column",   "refresh",
    "clock",   "reset", "domain",  "sync",   "pulse",  "edge",   "level",    "mode",
    "opcode",  "funct", "operand", "result", "branch", "target", "predict",  "resolve",
};

constexpr std::string_view sentence_words[] = {
    "the",   "a",      "when",  "after",   "before", "holds",  "drives",   "latches",
    "until", "unless", "every", "cycle",   "is",     "stays",  "low",      "high",
    "this",  "keeps",  "for",   "one",     "two",    "beats",  "so",       "that",
    "we",    "never",  "lose",  "a",       "word",   "across", "boundary", "(see",
    "note)", "TODO:",  "check", "against", "sheet",  "rev",    "B;",       "only",
};

struct TextMix {
  double comment_share = 0.15;
  double string_share = 0.05;
  double macro_share = 0.05;
  double conditional_share = 0.15;
  // Share of items that are a bare `include line (in-memory texts only).
  double include_share = 0.0;
  // No line comments and no directives, since the whole text ends up on one line.
  bool one_line = false;
};

// Appends realistic SystemVerilog to out, one item at a time. Macros are used only after their
// definition in the same text, so the text preprocesses cleanly with other tools too.
class SourceWriter {
 public:
  SourceWriter(Random& rng, const TextMix& text_mix, std::string_view prefix)
      : random(rng), mix(text_mix), unique(prefix) {}

  void items_until(std::size_t target, int indent) {
    while (out.size() < target) item(indent);
  }

  void item(int indent) {
    const double u = random.unit();
    double edge = mix.comment_share;
    if (u < edge) return comment(indent);
    edge += mix.string_share;
    if (u < edge) return wrapped(indent, true);
    edge += mix.macro_share;
    if (u < edge && !mix.one_line) return macro(indent);
    edge += mix.include_share;
    if (u < edge && !mix.one_line) {
      pad(indent);
      out += "`include \"hdr_";
      number(random.below(100000));
      out += ".svh\"\n";
      return;
    }
    wrapped(indent, false);
  }

  void comment(int indent) {
    const std::size_t kind = mix.one_line ? 1 : random.below(3);
    if (kind == 0) {
      const std::size_t lines = 1 + random.below(3);
      for (std::size_t i = 0; i < lines; ++i) {
        pad(indent);
        out += "// ";
        sentence(6 + random.below(8));
        out += '\n';
      }
    } else if (kind == 1) {
      pad(indent);
      out += "/*";
      const std::size_t lines = 2 + random.below(5);
      for (std::size_t i = 0; i < lines; ++i) {
        out += '\n';
        pad(indent);
        out += " * ";
        sentence(5 + random.below(9));
        // Directive-looking words inside comments must stay inert.
        if (random.chance(0.1)) out += " `ifdef NOT_A_DIRECTIVE";
      }
      out += '\n';
      pad(indent);
      out += " */\n";
    } else {
      pad(indent);
      out += "assign ";
      identifier();
      out += " = ";
      identifier();
      out += ";  // ";
      sentence(4 + random.below(6));
      out += '\n';
    }
  }

  void string_statement(int indent) {
    pad(indent);
    switch (random.below(4)) {
      case 0:
        out += "$display(\"[%0t] ";
        sentence(3 + random.below(8));
        out += ": %0d\\n\", $time, ";
        identifier();
        out += ");\n";
        break;
      case 1:
        out += "$error(\"";
        sentence(2 + random.below(5));
        out += " \\\"";
        word();
        out += "\\\" // not a comment /* nor this */\");\n";
        break;
      case 2:
        out += "localparam string ";
        upper_identifier();
        out += " = \"";
        sentence(3 + random.below(10));
        out += "\\t";
        word();
        out += "\";\n";
        break;
      default:
        out += "$fatal(1, \"";
        sentence(4 + random.below(8));
        out += " %s\", ";
        identifier();
        out += ".name());\n";
        break;
    }
  }

  // A code or string item, under a conditional with the configured chance.
  void wrapped(int indent, bool strings) {
    if (mix.one_line || !random.chance(mix.conditional_share)) {
      return strings ? string_statement(indent) : code(indent);
    }
    pad(indent);
    const std::size_t kind = random.below(3);
    if (kind == 0) {
      out += "`ifndef SYNTHESIS\n";
    } else {
      out += "`ifdef SIMULATION\n";
    }
    strings ? string_statement(indent + 1) : code(indent + 1);
    if (kind == 2) {
      pad(indent);
      out += "`elsif FORMAL_";
      word();
      out += '\n';
      code(indent + 1);
    }
    if (kind != 0) {
      pad(indent);
      out += "`else\n";
      code(indent + 1);
    }
    pad(indent);
    out += "`endif\n";
  }

  void code(int indent) {
    switch (random.below(6)) {
      case 0:
        pad(indent);
        out += "assign ";
        identifier();
        out += " = ";
        identifier();
        out += " & ~";
        identifier();
        out += " | (";
        identifier();
        out += " ^ 8'h";
        hex(random.below(256));
        out += ");\n";
        break;
      case 1: {
        pad(indent);
        out += "always_ff @(posedge clk or negedge rst_n) begin\n";
        pad(indent + 1);
        out += "if (!rst_n) begin\n";
        const std::string q = name();
        const std::string count = name();
        line(indent + 2, q + " <= '0;");
        line(indent + 2, count + " <= 16'd0;");
        pad(indent + 1);
        out += "end else if (";
        identifier();
        out += ") begin\n";
        pad(indent + 2);
        out += q + " <= ";
        identifier();
        out += ";\n";
        line(indent + 2, count + " <= " + count + " + 1'b1;");
        line(indent + 1, "end");
        line(indent, "end");
        break;
      }
      case 2: {
        pad(indent);
        out += "always_comb begin\n";
        pad(indent + 1);
        out += "unique case (state_q)\n";
        line(indent + 2, "IDLE: state_d = " + name() + " ? BUSY : IDLE;");
        line(indent + 2, "BUSY: state_d = " + name() + " ? DONE : BUSY;");
        line(indent + 2, "4'b10?z: state_d = ERROR;");
        line(indent + 2, "default: state_d = IDLE;");
        line(indent + 1, "endcase");
        line(indent, "end");
        break;
      }
      case 3: {
        const std::size_t lines = 1 + random.below(4);
        for (std::size_t i = 0; i < lines; ++i) {
          pad(indent);
          out += "logic [";
          number(1 + random.below(64));
          out += ":0] ";
          identifier();
          out += ", ";
          identifier();
          out += ";\n";
        }
        break;
      }
      case 4: {
        pad(indent);
        out += "fifo #(.DEPTH(";
        number(std::size_t{1} << (2 + random.below(6)));
        out += "), .WIDTH(";
        number(8 * (1 + random.below(8)));
        out += ")) u_";
        identifier();
        out += " (\n";
        line(indent + 1, ".clk   (clk),");
        line(indent + 1, ".rst_n (rst_n),");
        line(indent + 1, ".push_i(" + name() + "),");
        line(indent + 1, ".data_i(" + name() + "),");
        line(indent + 1, ".data_o(" + name() + ")");
        line(indent, ");");
        break;
      }
      default: {
        const std::string fn = name();
        line(indent, "function automatic logic [7:0] " + fn + "(input logic [7:0] v);");
        line(indent + 1, mix.one_line ? "return ^v ? 8'hFF : 8'h00;  /* 1e9 3.14 10ns 'h1F */"
                                      : "return ^v ? 8'hFF : 8'h00;  // 1e9 3.14 10ns 'h1F");
        line(indent, "endfunction");
        break;
      }
    }
  }

  void macro(int indent) {
    const std::size_t kind = random.below(5);
    if (kind == 4 && !macros.empty()) {
      const std::size_t i = random.below(macros.size());
      pad(indent);
      out += "assign ";
      identifier();
      out += " = `" + macros[i].name;
      if (macros[i].arguments) {
        out += '(';
        identifier();
        out += ", ";
        identifier();
        out += ')';
      }
      out += ";\n";
      return;
    }
    if (kind == 3 && !macros.empty() && random.chance(0.3)) {
      const std::size_t i = random.below(macros.size());
      pad(indent);
      out += "`undef " + macros[i].name + '\n';
      macros.erase(macros.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    std::string macro_name = upper_name();
    pad(indent);
    out += "`define " + macro_name;
    bool arguments = false;
    switch (kind % 3) {
      case 0:
        out += ' ';
        number(random.below(1 << 16));
        out += '\n';
        break;
      case 1:
        arguments = true;
        out += "(a, b) ((a) > (b) ? (a) : (b))\n";
        break;
      default:
        arguments = true;
        out += "(cond, msg) \\\n";
        line(indent + 1, "if (!(cond)) begin \\");
        line(indent + 2, "$error(\"check failed: %s\", msg); \\");
        line(indent + 1, "end");
        break;
    }
    macros.push_back({std::move(macro_name), arguments});
  }

  void line(int indent, std::string_view text) {
    pad(indent);
    out += text;
    out += '\n';
  }
  void pad(int indent) { out.append(static_cast<std::size_t>(indent) * 2, ' '); }
  void word() { out += words[random.below(std::size(words))]; }
  void sentence(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out += ' ';
      out += sentence_words[random.below(std::size(sentence_words))];
    }
  }
  void number(std::size_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
  }
  void hex(std::size_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    out.append(buffer, end);
  }
  std::string name() {
    std::string result(words[random.below(std::size(words))]);
    result += '_';
    result += words[random.below(std::size(words))];
    result += random.chance(0.5) ? "_q" : "_d";
    return result;
  }
  void identifier() { out += name(); }
  std::string upper_name() {
    std::string result(words[random.below(std::size(words))]);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return static_cast<char>(c - 'a' + 'A'); });
    result += '_';
    result += unique;
    result += '_';
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, macros_made++);
    result.append(buffer, end);
    return result;
  }
  void upper_identifier() { out += upper_name(); }

  struct Macro {
    std::string name;
    bool arguments = false;
  };

  Random& random;
  TextMix mix;
  // Makes macro names unique across a whole corpus, so that other preprocessors, which carry
  // macros from file to file, never see a redefinition.
  std::string unique;
  std::string out;
  std::vector<Macro> macros;
  std::size_t macros_made = 0;
};

void finish_line_ends(std::string& text, bool crlf, bool one_line) {
  if (one_line) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return;
  }
  if (!crlf) return;
  std::string converted;
  converted.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  text.swap(converted);
}

void append_padded(std::string& out, std::size_t value, int width) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  const auto digits = static_cast<int>(end - buffer);
  if (digits < width) out.append(static_cast<std::size_t>(width - digits), '0');
  out.append(buffer, end);
}

struct FilePlan {
  std::string path;
  // The name other files include it by; empty for roots.
  std::string include_name;
  std::string unit_name;
  bool root = false;
  std::vector<std::size_t> includes;
};

bool write_file(const std::string& path, std::string_view data, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot write " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    error = "cannot close " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Decides every file's path and includes before any text is written. Header layer l + 1 is
// spread over the files of layer l so that every header is reached; the remaining include
// slots pick random headers of the next layer.
std::vector<FilePlan> plan_corpus(const CorpusOptions& options, Corpus& corpus) {
  Random random(mix_seed(options.seed, 0));
  const std::size_t files = std::max<std::size_t>(options.files, 1);
  const std::size_t incdirs = std::max<std::size_t>(options.incdirs, 1);
  const std::size_t source_dirs = std::max<std::size_t>(options.source_dirs, 1);
  std::size_t roots = std::max<std::size_t>(
      1, static_cast<std::size_t>(static_cast<double>(files) * options.root_share));
  if (options.depth == 0) roots = files;
  roots = std::min(roots, files);
  const std::size_t headers = files - roots;

  for (std::size_t d = 0; d < incdirs; ++d) corpus.incdirs.push_back("inc" + std::to_string(d));

  std::vector<FilePlan> plans;
  plans.reserve(files + options.chain);
  std::vector<std::vector<std::size_t>> layers(options.depth + 1);
  for (std::size_t i = 0; i < roots; ++i) {
    FilePlan plan;
    plan.root = true;
    plan.unit_name = "top_";
    append_padded(plan.unit_name, i, 6);
    plan.path = "rtl/r" + std::to_string(i % source_dirs) + "/" + plan.unit_name + ".sv";
    layers[0].push_back(plans.size());
    plans.push_back(std::move(plan));
  }
  for (std::size_t h = 0; h < headers; ++h) {
    FilePlan plan;
    plan.unit_name = "hdr_";
    append_padded(plan.unit_name, h, 6);
    std::string name = plan.unit_name + ".svh";
    if (random.chance(options.subdir_share))
      name = "s" + std::to_string(random.below(std::max<std::size_t>(options.subdir_names, 1))) +
             "/" + name;
    plan.path = corpus.incdirs[random.below(incdirs)] + "/" + name;
    plan.include_name = std::move(name);
    // Equal layers; the first headers go to the first layer.
    layers[1 + h * options.depth / headers].push_back(plans.size());
    plans.push_back(std::move(plan));
  }

  for (std::size_t l = 0; l + 1 < layers.size(); ++l) {
    const auto& upper = layers[l];
    const auto& lower = layers[l + 1];
    if (upper.empty() || lower.empty()) continue;
    for (std::size_t j = 0; j < lower.size(); ++j) {
      plans[upper[j % upper.size()]].includes.push_back(lower[j]);
    }
    for (std::size_t index : upper) {
      auto& includes = plans[index].includes;
      const std::size_t want =
          options.fanout == 0 ? 0 : options.fanout / 2 + random.below(options.fanout + 1);
      for (std::size_t tries = 0; includes.size() < want && tries < want * 4; ++tries) {
        const std::size_t pick = lower[random.below(lower.size())];
        if (std::find(includes.begin(), includes.end(), pick) == includes.end()) {
          includes.push_back(pick);
        }
      }
      // The coverage entries came first and in layer order; mix them in.
      for (std::size_t k = includes.size(); k > 1; --k) {
        std::swap(includes[k - 1], includes[random.below(k)]);
      }
    }
  }

  for (std::size_t c = 0; c < options.chain; ++c) {
    FilePlan plan;
    plan.unit_name = "chain_";
    append_padded(plan.unit_name, c, 6);
    plan.include_name = "chain/" + plan.unit_name + ".svh";
    plan.path = corpus.incdirs[0] + "/" + plan.include_name;
    if (c + 1 < options.chain) plan.includes.push_back(plans.size() + 1);
    plans.push_back(std::move(plan));
  }
  if (options.chain != 0) {
    auto& first_root = plans[layers[0][0]].includes;
    first_root.insert(first_root.begin(), files);
  }

  // Behind every other file, so that a tree without them keeps its bytes.
  const std::size_t first_common = plans.size();
  for (std::size_t c = 0; c < options.common_headers; ++c) {
    FilePlan plan;
    plan.unit_name = "cmn_";
    append_padded(plan.unit_name, c, 6);
    plan.include_name = "common/" + plan.unit_name + ".svh";
    plan.path = corpus.incdirs[incdirs - 1] + "/" + plan.include_name;
    plans.push_back(std::move(plan));
  }
  if (options.common_headers != 0) {
    for (std::size_t index : layers[0]) {
      auto& includes = plans[index].includes;
      for (std::size_t c = options.common_headers; c > 0; --c) {
        includes.insert(includes.begin(), first_common + c - 1);
      }
    }
  }

  for (const auto& plan : plans) {
    if (plan.root) corpus.roots.push_back(plan.path);
  }
  return plans;
}

void write_includes(SourceWriter& writer, const FilePlan& plan, const std::vector<FilePlan>& plans,
                    double conditional_share, double missing_share) {
  std::string& out = writer.out;
  for (std::size_t index : plan.includes) {
    const std::string& name = plans[index].include_name;
    if (!writer.random.chance(conditional_share)) {
      out += "`include \"" + name + "\"\n";
      continue;
    }
    switch (writer.random.below(3)) {
      case 0:
        out += "`ifndef SYNTHESIS\n  `include \"" + name + "\"\n`endif\n";
        break;
      case 1:
        // The file named in the untaken branch does not exist; no tool may look for it.
        out += "`ifdef SIM_ONLY_MODELS\n  `include \"sim_only/" + name +
               "\"\n`else\n  `include \"" + name + "\"\n`endif\n";
        break;
      default: {
        const std::string flag = "USE_" + plan.unit_name + "_" + std::to_string(index);
        out += "`define " + flag + "\n`ifdef " + flag + "\n  `include \"" + name + "\"  // " +
               plans[index].unit_name + "\n`endif\n";
        break;
      }
    }
  }
  // An optional header that exists nowhere: every search for it walks the whole list. Drawn
  // only when asked for, so that trees without such names keep their bytes.
  if (missing_share > 0 && writer.random.chance(missing_share)) {
    out += "`include \"absent_" + std::to_string(writer.random.below(8)) + ".svh\"\n";
  }
}

std::string file_text(const FilePlan& plan, const std::vector<FilePlan>& plans,
                      const CorpusOptions& options, std::uint64_t file_seed) {
  Random random(file_seed);
  const TextMix mix{options.comment_share,
                    options.string_share,
                    options.macro_share,
                    options.conditional_share,
                    0.0,
                    false};
  SourceWriter writer(random, mix, plan.unit_name);
  std::string& out = writer.out;
  const std::size_t average = std::max<std::size_t>(options.average_size, 64);
  const std::size_t target = average / 2 + random.below(average + 1);
  out.reserve(target + 2048);

  out += "// ";
  out += plan.unit_name;
  out += ": ";
  writer.sentence(8);
  out += "\n// Generated; do not edit.\n";
  if (plan.root) {
    out += "`timescale 1ns / 1ps\n";
    write_includes(writer, plan, plans, options.conditional_share, options.missing_share);
    out += "module " + plan.unit_name + " #(\n  parameter int WIDTH = 32\n) (\n";
    out += "  input  logic clk,\n  input  logic rst_n,\n";
    out += "  input  logic [WIDTH-1:0] data_i,\n  output logic [WIDTH-1:0] data_o\n);\n";
    writer.items_until(target, 1);
    out += "endmodule : " + plan.unit_name + "\n";
  } else {
    std::string guard = plan.unit_name;
    std::transform(guard.begin(), guard.end(), guard.begin(), [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    guard += "_SVH";
    out += "`ifndef " + guard + "\n`define " + guard + "\n";
    write_includes(writer, plan, plans, options.conditional_share, options.missing_share);
    writer.items_until(target, 0);
    out += "`endif  // " + guard + "\n";
  }
  finish_line_ends(out, options.crlf, false);
  return std::move(out);
}

std::string describe(const CorpusOptions& o) {
  std::string text =
      "# hdlix corpus seed=" + std::to_string(o.seed) + " files=" + std::to_string(o.files) +
      " average_size=" + std::to_string(o.average_size) + " fanout=" + std::to_string(o.fanout) +
      " depth=" + std::to_string(o.depth) + " incdirs=" + std::to_string(o.incdirs) +
      " source_dirs=" + std::to_string(o.source_dirs) + " chain=" + std::to_string(o.chain) +
      (o.missing_share > 0 ? " missing_share=" + std::to_string(o.missing_share) : "") +
      (o.subdir_names != 4 ? " subdir_names=" + std::to_string(o.subdir_names) : "") +
      (o.common_headers > 0 ? " common_headers=" + std::to_string(o.common_headers) : "") +
      (o.crlf ? " crlf" : "");
  return text;
}

}  // namespace

const char* text_class_name(TextClass text_class) {
  switch (text_class) {
    case TextClass::Ordinary:
      return "ordinary";
    case TextClass::CommentDense:
      return "comment_dense";
    case TextClass::StringDense:
      return "string_dense";
    case TextClass::DirectiveDense:
      return "directive_dense";
    case TextClass::LongLine:
      return "long_line";
    case TextClass::Crlf:
      return "crlf";
  }
  return "unknown";
}

std::string generate_text(TextClass text_class, std::size_t size, std::uint64_t seed) {
  Random random(mix_seed(seed, 1));
  TextMix mix;
  switch (text_class) {
    case TextClass::Ordinary:
    case TextClass::Crlf:
      break;
    case TextClass::CommentDense:
      mix = {0.85, 0.03, 0.02, 0.05, 0.0, false};
      break;
    case TextClass::StringDense:
      mix = {0.03, 0.85, 0.02, 0.05, 0.0, false};
      break;
    case TextClass::DirectiveDense:
      mix = {0.05, 0.03, 0.40, 0.60, 0.10, false};
      break;
    case TextClass::LongLine:
      mix = {0.15, 0.05, 0.0, 0.0, 0.0, true};
      break;
  }
  SourceWriter writer(random, mix, "T");
  std::string& out = writer.out;
  out.reserve(size + 4096);
  std::size_t module_index = 0;
  // Modules of a few kilobytes each, as in a real file; the macro list starts afresh in each
  // so that it stays short.
  while (out.size() < size) {
    out +=
        "module m_" + std::to_string(module_index++) + " (input logic clk, input logic rst_n);\n";
    writer.items_until(std::min(size, out.size() + 4096), 1);
    out += "endmodule\n";
    writer.macros.clear();
  }
  finish_line_ends(out, text_class == TextClass::Crlf, text_class == TextClass::LongLine);
  return std::move(out);
}

bool write_corpus(const std::string& dir, const CorpusOptions& options, Corpus& corpus,
                  std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (fs::exists(fs::path(dir) / "corpus.txt", ec)) {
      fs::remove_all(dir, ec);
      if (ec) {
        error = "cannot remove the earlier corpus in " + dir + ": " + ec.message();
        return false;
      }
    } else if (!fs::is_empty(dir, ec)) {
      error = dir + " is not empty and holds no corpus; refusing to write into it";
      return false;
    }
  }

  corpus = Corpus{};
  const std::vector<FilePlan> plans = plan_corpus(options, corpus);
  std::vector<std::string> made_dirs;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const FilePlan& plan = plans[i];
    const fs::path path = fs::path(dir) / plan.path;
    const std::string parent = path.parent_path().string();
    if (std::find(made_dirs.begin(), made_dirs.end(), parent) == made_dirs.end()) {
      fs::create_directories(parent, ec);
      if (ec) {
        error = "cannot create " + parent + ": " + ec.message();
        return false;
      }
      made_dirs.push_back(parent);
    }
    const std::string text = file_text(plan, plans, options, mix_seed(options.seed, 2 + i));
    if (!write_file(path.string(), text, error)) return false;
    corpus.bytes += text.size();
    ++corpus.files;
  }

  std::string manifest = describe(options) + "\n";
  for (const auto& incdir : corpus.incdirs) manifest += "incdir " + incdir + "\n";
  for (const auto& root : corpus.roots) manifest += "root " + root + "\n";
  return write_file((fs::path(dir) / "corpus.txt").string(), manifest, error);
}

bool set_corpus_option(CorpusOptions& options, std::string_view name, std::string_view value) {
  auto whole = [&](std::size_t& field) {
    std::uint64_t parsed = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec != std::errc() || end != value.data() + value.size()) return false;
    field = static_cast<std::size_t>(parsed);
    return true;
  };
  auto share = [&](double& field) {
    double parsed = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec != std::errc() || end != value.data() + value.size() || parsed < 0 || parsed > 1) {
      return false;
    }
    field = parsed;
    return true;
  };
  if (name == "seed") {
    std::size_t seed = 0;
    if (!whole(seed)) return false;
    options.seed = seed;
    return true;
  }
  if (name == "files") return whole(options.files);
  if (name == "average-size") return whole(options.average_size);
  if (name == "fanout") return whole(options.fanout);
  if (name == "depth") return whole(options.depth);
  if (name == "incdirs") return whole(options.incdirs);
  if (name == "source-dirs") return whole(options.source_dirs);
  if (name == "chain") return whole(options.chain);
  if (name == "subdir-names") return whole(options.subdir_names);
  if (name == "common-headers") return whole(options.common_headers);
  if (name == "root-share") return share(options.root_share);
  if (name == "subdir-share") return share(options.subdir_share);
  if (name == "comment-share") return share(options.comment_share);
  if (name == "string-share") return share(options.string_share);
  if (name == "macro-share") return share(options.macro_share);
  if (name == "conditional-share") return share(options.conditional_share);
  if (name == "missing-share") return share(options.missing_share);
  if (name == "crlf") {
    if (value != "0" && value != "1") return false;
    options.crlf = value == "1";
    return true;
  }
  return false;
}

std::string corpus_option_help() {
  const CorpusOptions d;
  auto shown = [](double v) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, end);
  };
  std::string text;
  text += "  --seed N               " + std::to_string(d.seed) + "\n";
  text += "  --files N              " + std::to_string(d.files) + " (roots and headers)\n";
  text += "  --average-size BYTES   " + std::to_string(d.average_size) + "\n";
  text += "  --fanout N             " + std::to_string(d.fanout) + " (includes per file)\n";
  text += "  --depth N              " + std::to_string(d.depth) + " (layers of headers)\n";
  text += "  --incdirs N            " + std::to_string(d.incdirs) + "\n";
  text += "  --source-dirs N        " + std::to_string(d.source_dirs) + "\n";
  text += "  --chain N              " + std::to_string(d.chain) + " (extra files in one chain)\n";
  text += "  --root-share X         " + shown(d.root_share) + "\n";
  text += "  --subdir-share X       " + shown(d.subdir_share) + "\n";
  text += "  --subdir-names N       " + std::to_string(d.subdir_names) +
          " (subdirectories those headers are spread over)\n";
  text += "  --common-headers N     " + std::to_string(d.common_headers) +
          " (headers every root includes, in the last include directory)\n";
  text += "  --comment-share X      " + shown(d.comment_share) + "\n";
  text += "  --string-share X       " + shown(d.string_share) + "\n";
  text += "  --macro-share X        " + shown(d.macro_share) + "\n";
  text += "  --conditional-share X  " + shown(d.conditional_share) + "\n";
  text += "  --missing-share X      " + shown(d.missing_share) +
          " (files including a name found nowhere)\n";
  text += "  --crlf 0|1             0\n";
  return text;
}

bool read_manifest(const std::string& dir, Corpus& corpus, std::string& error) {
  const std::string path = dir + "/corpus.txt";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  corpus = Corpus{};
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    if (line.starts_with("incdir ")) corpus.incdirs.emplace_back(line.substr(7));
    if (line.starts_with("root ")) corpus.roots.emplace_back(line.substr(5));
    start = end + 1;
  }
  return true;
}

}  // namespace hdlix::bench
