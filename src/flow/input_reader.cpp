#include "flow/input_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

#include "build/file_system.h"
#include "flow/compiler_rules.h"

namespace hdlix::flow {
namespace {

using namespace std::string_view_literals;

enum class Kind {
  Root,
  FileList,          // -f: paths inside are taken from the current directory
  FileListRelative,  // -F: paths inside are taken from the list's directory
  Incdir,
  Define,
  Undefine,
  LibraryDir,
  LibraryFile,
  LibraryExtension,
  AllBranches,
  Top,       // --top NAME, on the command line; Verilator's own --top in a list
  Compiler,  // --compiler NAME, on the command line; Verilator's own --compiler in a list
  Units,
  Skip,
  SkipCount,  // -j: a following number belongs to it
  Unknown,
  Refused,  // an input option in a form that cannot work; value says why
};

struct Option {
  Kind kind = Kind::Root;
  bool takes_next = false;  // the argument is the next word
  bool plus_list = false;   // value holds entries separated by '+'
  std::string_view value;   // the argument joined to the option
};

// Options of Verilator, Icarus and the commercial simulators that do not change what a file
// includes, written with one leading dash (Verilator takes one or two alike). First those
// whose argument is the next word, then those without one.
// clang-format off
constexpr std::array skipped_with_argument = {
    "-top-module"sv, "-top"sv, "-prefix"sv, "-Mdir"sv, "-mod-prefix"sv, "-o"sv, "-x-assign"sv,
    "-x-initial"sv, "-timescale"sv, "-timescale-override"sv, "-default-language"sv, "-language"sv,
    "-CFLAGS"sv, "-LDFLAGS"sv, "-MAKEFLAGS"sv, "-make"sv, "-compiler"sv, "-output-split"sv,
    "-output-split-cfuncs"sv, "-unroll-count"sv, "-unroll-stmts"sv, "-threads"sv, "-trace-depth"sv,
    "-build-jobs"sv, "-verilate-jobs"sv, "-lib-create"sv, "-protect-key"sv, "-protect-lib"sv,
    "-waiver-output"sv, "-error-limit"sv, "-max-num-width"sv, "-s"sv, "-T"sv, "-t"sv, "-N"sv,
    "-B"sv, "-m"sv, "-M"sv, "-l"sv, "-L"sv, "-work"sv, "-ntb_opts"sv, "-cm"sv, "-cm_dir"sv,
    "-cm_hier"sv, "-access"sv, "-uvmhome"sv, "-sv_lib"sv, "-sv_root"sv, "-sv_liblist"sv,
    "-suppress"sv, "-nowarn"sv, "-errormax"sv, "-xmlibdirname"sv, "-Xlinker"sv, "-pins-bv"sv,
    // Verilator
    "-comp-limit-members"sv, "-comp-limit-parens"sv, "-converge-limit"sv, "-instr-count-dpi"sv,
    "-pipe-filter"sv, "-bin"sv, "-clk"sv, "-no-clk"sv, "-trace-max-array"sv, "-trace-max-width"sv,
    "-trace-threads"sv, "-output-groups"sv, "-reloop-limit"sv, "-coverage-max-width"sv, "-debugi"sv,
    "-dumpi-tree"sv, "-xml-output"sv, "-main-top-name"sv, "-l2-name"sv, "-build-dep-bin"sv,
    "-hierarchical-block"sv, "-inline-mult"sv, "-unused-regexp"sv, "-getenv"sv,
    // VCS
    "-cm_name"sv, "-cm_line"sv, "-cm_cond"sv, "-cm_tgl"sv, "-cm_fsmcfg"sv, "-cm_assert_hier"sv,
    "-Mlib"sv, "-partcomp_dir"sv, "-xlrm"sv, "-parameters"sv, "-do"sv, "-ntb_define"sv,
    // Xcelium, irun, xrun
    "-snapshot"sv, "-log"sv, "-logfile"sv, "-input"sv, "-xmlibdirpath"sv, "-covfile"sv,
    "-covtest"sv, "-covworkdir"sv, "-covscope"sv, "-vlogext"sv, "-vhdlext"sv, "-hdlvar"sv,
    "-cdslib"sv, "-seed"sv, "-svseed"sv, "-reflib"sv, "-makelib"sv, "-nclibdirname"sv,
    "-nclibdirpath"sv, "-dpiheader"sv, "-loadpli1"sv, "-loadvpi"sv, "-vlog_ext"sv, "-sysv_ext"sv,
    // Questa and ModelSim vlog, vopt
    "-cuname"sv, "-Lf"sv, "-note"sv, "-warning"sv, "-error"sv, "-fatal"sv, "-modelsimini"sv,
    "-outf"sv, "-writetoplevels"sv, "-cover"sv, "-wlf"sv, "-designfile"sv
};
// clang-format on

// clang-format off
constexpr std::array skipped_alone = {
    "-sv"sv, "-sverilog"sv, "-lint-only"sv, "-cc"sv, "-sc"sv, "-exe"sv, "-binary"sv, "-build"sv,
    "-main"sv, "-timing"sv, "-no-timing"sv, "-trace"sv, "-trace-fst"sv, "-trace-structs"sv,
    "-trace-params"sv, "-trace-coverage"sv, "-trace-underscore"sv, "-coverage"sv,
    "-coverage-line"sv, "-coverage-toggle"sv, "-coverage-user"sv, "-assert"sv, "-E"sv, "-MMD"sv,
    "-MP"sv, "-P"sv, "-relative-includes"sv, "-stats"sv, "-quiet"sv, "-q"sv, "-V"sv, "-debug"sv,
    "-public"sv, "-public-flat-rw"sv, "-x-initial-edge"sv, "-autoflush"sv, "-bbox-sys"sv,
    "-bbox-unsup"sv, "-no-decoration"sv, "-decoration"sv, "-pins64"sv, "-savable"sv,
    "-structs-packed"sv, "-report-unoptflat"sv, "-full64"sv, "-kdb"sv, "-lca"sv, "-debug_all"sv,
    "-mfcu"sv, "-incr"sv, "-64bit"sv, "-linedebug"sv, "-uvm"sv, "-nospecify"sv, "-notimingcheck"sv,
    "-notimingchecks"sv, "-elaborate"sv, "-compile"sv, "-u"sv, "-i"sv, "-S"sv, "-no-std"sv,
    "-no-assert"sv,
    // Verilator
    "-xml-only"sv, "-json-only"sv, "-quiet-exit"sv, "-protect-ids"sv, "-generate-key"sv,
    "-runtime-debug"sv, "-stats-vars"sv, "-trace-fst-thread"sv, "-no-skip-identical"sv,
    "-skip-identical"sv, "-no-relative-includes"sv, "-dpi-hdr-only"sv, "-hierarchical"sv,
    "-no-trace-params"sv, "-waiver-multiline"sv, "-covercells"sv, "-vpi"sv, "-dump-tree"sv,
    // VCS
    "-R"sv, "-line"sv, "-notice"sv, "-ucli"sv, "-gui"sv, "-partcomp"sv, "-fastpartcomp"sv,
    "-simprofile"sv, "-xprop"sv, "-Mupdate"sv, "-reportstats"sv, "-v2005"sv, "-sv_pragma"sv,
    "-noIncrComp"sv, "-PP"sv,
    // Xcelium, irun, xrun
    "-licqueue"sv, "-nocopyright"sv, "-clean"sv, "-endlib"sv, "-messages"sv, "-nostdout"sv,
    "-status"sv, "-sysv"sv, "-uvmnocdnsextra"sv, "-mccodegen"sv, "-disable_sem2009"sv,
    "-override_timescale"sv, "-noupdate"sv, "-update"sv, "-smartorder"sv, "-v93"sv, "-v200x"sv,
    // Questa and ModelSim vlog
    "-lint"sv, "-pedanticerrors"sv, "-nologo"sv, "-permissive"sv, "-vopt"sv, "-novopt"sv,
    "-noincr"sv, "-nodebug"sv, "-hazards"sv, "-64"sv, "-32"sv, "-vlog01compat"sv, "-vlog95compat"sv,
    "-sv05compat"sv, "-sv09compat"sv, "-sv12compat"sv, "-sv17compat"sv, "-source"sv, "-sfcu"sv,
    // Riviera-PRO
    "-dbg"sv, "-sv2k5"sv, "-sv2k9"sv, "-sv2k12"sv, "-sv2k17"sv, "-v2k"sv, "-v2k5"sv, "-v95"sv
};
// clang-format on

// Joined to their argument or a family of flags: -Wno-fatal, -g2012, -O3, -Gname=1,
// -timescale=1ns/1ps, +lint=all, +1800-2017ext+sv.
// clang-format off
constexpr std::array skipped_prefixes = {
    "-W"sv, "-g"sv, "-G"sv, "-O"sv, "-debug_acc"sv, "-pvalue+"sv, "+nowarn"sv, "+cover"sv, "-timescale="sv, "-fno-"sv, "+librescan"sv,
    "+libverbose"sv, "+nolibcell"sv, "+v2k"sv, "+notimingcheck"sv, "+nospecify"sv, "+no_notifier"sv,
    "+lint"sv, "+systemverilogext+"sv, "+verilog1995ext+"sv, "+verilog2001ext+"sv, "+1364-"sv,
    "+1800-"sv, "+timescale+"sv, "+toplevel+"sv, "+parameter+"sv, "+maxdelays"sv, "+mindelays"sv,
    "+typdelays"sv, "+acc"sv, "+vcs+"sv, "+warn="sv, "+error+"sv, "+delay_mode_"sv, "+vpi"sv,
    "+vhdl-"sv};
// clang-format on

bool contains(const auto& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

bool starts_with_any(const auto& table, std::string_view word) {
  return std::any_of(table.begin(), table.end(),
                     [word](std::string_view prefix) { return word.starts_with(prefix); });
}

// A plus option: "+incdir+" and the like followed by entries separated by '+'.
bool plus_option(std::string_view word, std::string_view name, Option& option) {
  if (!word.starts_with(name)) return false;
  option.plus_list = true;
  option.value = word.substr(name.size());
  return true;
}

// The option of word, with a joined argument where it has one.
Option classify(std::string_view word) {
  Option option;
  if (word.empty() || (word[0] != '-' && word[0] != '+')) return option;
  option.kind = Kind::Incdir;
  if (plus_option(word, "+incdir+", option)) return option;
  option.kind = Kind::Define;
  if (plus_option(word, "+define+", option)) return option;
  option.kind = Kind::LibraryExtension;
  if (plus_option(word, "+libext+", option)) return option;
  option.kind = Kind::LibraryDir;
  if (plus_option(word, "+libdir+", option) || plus_option(word, "+libdir-nocase+", option)) {
    return option;
  }
  option = Option{};

  // The long option's "=" form, as CLI11 would take it; a flag takes no value at all.
  if (word.starts_with("--include-dir=")) {
    option.kind = Kind::Incdir;
    option.value = word.substr(word.find('=') + 1);
    return option;
  }
  if (word.starts_with("--all-branches=")) {
    option.kind = Kind::Refused;
    option.value = "--all-branches takes no value";
    return option;
  }

  // Exact words whose argument is the next word.
  constexpr std::array<std::pair<std::string_view, Kind>, 15> separate = {{
      {"-f", Kind::FileList},
      {"-F", Kind::FileListRelative},
      {"-I", Kind::Incdir},
      {"--include-dir", Kind::Incdir},
      {"-incdir", Kind::Incdir},
      {"-D", Kind::Define},
      {"-define", Kind::Define},
      {"-U", Kind::Undefine},
      {"-y", Kind::LibraryDir},
      {"-v", Kind::LibraryFile},
      {"--all-branches", Kind::AllBranches},
      {"-j", Kind::SkipCount},
      {"--top", Kind::Top},
      {"--compiler", Kind::Compiler},
      {"--units", Kind::Units},
  }};
  for (const auto& [name, kind] : separate) {
    if (word == name) {
      option.kind = kind;
      option.takes_next =
          kind != Kind::AllBranches && kind != Kind::SkipCount && kind != Kind::Units;
      return option;
    }
  }
  // -IDIR, -DNAME=VALUE, -UNAME.
  for (const auto& [name, kind] :
       {std::pair{"-I"sv, Kind::Incdir}, {"-D"sv, Kind::Define}, {"-U"sv, Kind::Undefine}}) {
    if (word.starts_with(name)) {
      option.kind = kind;
      option.value = word.substr(name.size());
      return option;
    }
  }

  // Verilator takes "--name" and "-name" alike; "--name=value" carries its argument.
  std::string_view name = word;
  if (name.starts_with("--")) name.remove_prefix(1);
  const std::size_t equals = name.find('=');
  const bool joined = equals != std::string_view::npos;
  const std::string_view key = joined ? name.substr(0, equals) : name;
  if (contains(skipped_with_argument, key)) {
    option.kind = Kind::Skip;
    option.takes_next = !joined;
    return option;
  }
  if (contains(skipped_alone, key) || starts_with_any(skipped_prefixes, name)) {
    option.kind = Kind::Skip;
    return option;
  }
  option.kind = Kind::Unknown;
  return option;
}

bool is_count(std::string_view word) {
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Entries of a '+'-separated list; empty ones (from "++" or a trailing '+') are dropped.
std::vector<std::string_view> plus_entries(std::string_view list) {
  std::vector<std::string_view> entries;
  while (!list.empty()) {
    const std::size_t plus = list.find('+');
    const std::string_view entry = list.substr(0, plus);
    if (!entry.empty()) entries.push_back(entry);
    if (plus == std::string_view::npos) break;
    list.remove_prefix(plus + 1);
  }
  return entries;
}

// NAME or NAME=VALUE; false when the name is empty.
bool add_define(std::string_view text, FlowOptions& options) {
  const std::size_t equals = text.find('=');
  MacroOption macro;
  macro.name.assign(text.substr(0, equals));
  if (equals != std::string_view::npos) macro.value.assign(text.substr(equals + 1));
  if (macro.name.empty()) return false;
  options.macros.push_back(std::move(macro));
  return true;
}

std::string_view argument_name(Kind kind) {
  switch (kind) {
    case Kind::FileList:
    case Kind::FileListRelative:
    case Kind::LibraryFile:
      return "a file";
    case Kind::Incdir:
    case Kind::LibraryDir:
      return "a directory";
    case Kind::Define:
      return "NAME[=VALUE]";
    case Kind::Undefine:
      return "a macro name";
    case Kind::LibraryExtension:
      return "an extension";
    case Kind::Top:
      return "a unit name";
    case Kind::Compiler:
      return "verilator or icarus";
    default:
      return "an argument";
  }
}

bool has_extension(std::string_view path, std::initializer_list<std::string_view> extensions) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return std::find(extensions.begin(), extensions.end(), name.substr(dot)) != extensions.end();
}

// The directory prefix of a list's path: everything up to and including its last '/'.
std::string directory_prefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

InputReader::InputReader(Environment env) : environment(std::move(env)) {}

std::size_t InputReader::option_words(std::string_view word, std::string_view next) {
  const Option option = classify(word);
  switch (option.kind) {
    case Kind::Root:
    case Kind::Unknown:
      return 0;
    case Kind::SkipCount:
      return is_count(next) ? 2 : 1;
    default:
      return option.takes_next ? 2 : 1;
  }
}

bool InputReader::read_command_line(const std::vector<std::string>& arguments,
                                    FlowOptions& options) {
  std::vector<Frame> frames(1);
  frames.front().words.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    frames.front().words.push_back(ListWord{argument, 0});
  }
  open_identities.clear();
  // The last --compiler holds, as when the words are read in order.
  compiler = Compiler::None;
  for (std::size_t k = 0; k < arguments.size();) {
    const std::string_view word = arguments[k];
    const std::string_view next =
        k + 1 < arguments.size() ? std::string_view(arguments[k + 1]) : std::string_view();
    std::optional<Compiler> named;
    if (word == "--compiler") {
      named = compiler_named(next);
    } else if (word.starts_with("--compiler=")) {
      named = compiler_named(word.substr("--compiler="sv.size()));
    }
    if (named) compiler = *named;
    k += std::max<std::size_t>(1, option_words(word, next));
  }
  // Verilator expands variables in the paths of its command line as in its lists; there the
  // shell has already expanded what it was going to.
  frames.front().variables = compiler == Compiler::Verilator;
  // One frame per list being read, the command line at the bottom: lists nest as deep as
  // memory allows, with nothing on the thread's stack growing with the depth.
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.words.size()) {
      open_identities.erase(frame.identity);
      frames.pop_back();
      continue;
    }
    if (!read_word(frames, options)) return false;
  }
  if (library_noted && !units_wanted(options)) {
    warning_lines.emplace_back(
        "library search (-y, -v, +libext+, +libdir+) is kept but not followed: "
        "files found only through it are not scanned");
  }
  return true;
}

bool InputReader::fail(const Source& source, std::int32_t line, const std::string& why) {
  error_names_list = !source.file.empty();
  error_text = source.file.empty() ? why : source.file + ":" + std::to_string(line) + ": " + why;
  return false;
}

void InputReader::warn(const Source& source, std::int32_t line, const std::string& why) {
  warning_lines.push_back(
      source.file.empty() ? why : source.file + ":" + std::to_string(line) + ": " + why);
}

bool InputReader::read_word(std::vector<Frame>& frames, FlowOptions& options) {
  Frame& frame = frames.back();
  std::vector<ListWord>& words = frame.words;
  const Source& source = frame.source;
  std::size_t& i = frame.next;
  // Relative paths inside a -F list are taken from the list's own directory.
  const auto path_of = [&source](std::string_view path) {
    std::string out;
    if (!path.starts_with('/')) out = source.base;
    return out.append(path);
  };
  ListWord& word = words[i++];
  // hdlix's own on the command line; in a list it is Verilator's (its C++ compiler) and
  // skipped as such.
  if (source.file.empty() && (word.text == "--compiler" || word.text.starts_with("--compiler="))) {
    std::string_view name;
    if (word.text.size() > "--compiler"sv.size()) {
      name = std::string_view(word.text).substr("--compiler="sv.size());
    } else if (i < words.size()) {
      name = words[i++].text;
    }
    const std::optional<Compiler> named = compiler_named(name);
    if (!named) return fail(source, 0, "'--compiler' needs " + compiler_choices());
    options.compiler = *named;
    return true;
  }
  Option option = classify(word.text);
  // Icarus names a nested list with -c as well as -f.
  if (compiler == Compiler::Icarus && !source.file.empty() && word.text == "-c") {
    option = Option{.kind = Kind::FileList, .takes_next = true, .plus_list = false, .value = {}};
  }
  // In a list these words are the compiler's own (Verilator's top module and C++ compiler).
  if ((option.kind == Kind::Top || option.kind == Kind::Compiler) && !source.file.empty()) {
    option.kind = Kind::Skip;
  }
  // The compilers expand variables in paths only: a define's value keeps its "$" ("+define+
  // P=$display").
  const bool expands = frame.variables;
  const auto expand = [&](std::string_view text, std::string& out) {
    std::string why;
    if (expand_variables(text, environment, out, why)) return true;
    return fail(source, word.line, source.file.empty() ? "'" + word.text + "': " + why : why);
  };
  if (expands && option.kind == Kind::Root && word.text.find('$') != std::string::npos) {
    std::string expanded;
    if (!expand(word.text, expanded)) return false;
    // A word that a variable left empty names nothing.
    if (expanded.empty()) return true;
    word.text = std::move(expanded);
  }
  if (option.kind == Kind::Root) {
    std::vector<RootOrigin>& origins = options.root_origins.of;
    origins.resize(options.roots.size());
    origins.push_back(RootOrigin{frame.list, word.line});
    // The word is read once: a path that needs no prefix is moved rather than copied, as a
    // list of thousands of sources is read on every call.
    if (source.base.empty() || word.text.starts_with('/')) {
      options.roots.push_back(std::move(word.text));
    } else {
      options.roots.push_back(path_of(word.text));
    }
    return true;
  }
  if (option.kind == Kind::Refused) {
    return fail(source, word.line, "'" + word.text + "': " + std::string(option.value));
  }
  if (option.kind == Kind::Unknown ||
      ((option.kind == Kind::AllBranches || option.kind == Kind::Units) && !source.file.empty())) {
    if (source.file.empty()) return fail(source, 0, "unknown option '" + word.text + "'");
    // The word after an option not known here may be its argument or a source: a word that
    // names a source by its extension, or an existing file, is read as one; any other is
    // taken as the option's argument, and said so, rather than failing the call as a root.
    if (option.kind == Kind::Unknown && i < words.size() &&
        classify(words[i].text).kind == Kind::Root) {
      const std::string& next = words[i].text;
      const std::optional<FileStatus> status = file_status(path_of(next));
      if (!names_hdl_source(next) && !(status && status->regular)) {
        warn(source, word.line,
             "unknown option '" + word.text + "' skipped with '" + next +
                 "' as its argument (neither a source's extension nor an existing file)");
        ++i;
        return true;
      }
    }
    warn(source, word.line, "unknown option '" + word.text + "', skipped");
    return true;
  }
  if (option.kind == Kind::AllBranches) {
    options.all_branches = true;
    return true;
  }
  if (option.kind == Kind::Units) {
    options.units = true;
    return true;
  }
  if (option.kind == Kind::SkipCount) {
    if (i < words.size() && is_count(words[i].text)) ++i;
    return true;
  }
  // The option's arguments: the next word, the joined text, or the '+' entries.
  std::vector<std::string_view> values;
  if (option.takes_next) {
    if (i == words.size()) {
      return fail(source, word.line,
                  "'" + word.text + "' needs " + std::string(argument_name(option.kind)));
    }
    values.push_back(words[i++].text);
  } else if (option.plus_list && option.kind == Kind::Incdir && compiler == Compiler::Verilator) {
    // Verilator takes everything after "+incdir+" for one directory, '+' and all.
    if (!option.value.empty()) values.push_back(option.value);
  } else if (option.plus_list) {
    values = plus_entries(option.value);
  } else if (option.kind != Kind::Skip) {
    values.push_back(option.value);
  }
  std::vector<std::string> expanded_values;
  if (expands && (option.kind == Kind::FileList || option.kind == Kind::FileListRelative ||
                  option.kind == Kind::Incdir || option.kind == Kind::LibraryDir ||
                  option.kind == Kind::LibraryFile)) {
    // Reserved whole, so that the views into it stay valid.
    expanded_values.reserve(values.size());
    for (std::string_view& value : values) {
      if (value.find('$') == std::string_view::npos) continue;
      if (!expand(value, expanded_values.emplace_back())) return false;
      value = expanded_values.back();
    }
  }
  if (option.kind != Kind::Skip &&
      (values.empty() ||
       std::any_of(values.begin(), values.end(), [](std::string_view v) { return v.empty(); }))) {
    return fail(source, word.line,
                "'" + word.text + "' needs " + std::string(argument_name(option.kind)));
  }
  for (const std::string_view value : values) {
    switch (option.kind) {
      case Kind::FileList:
      case Kind::FileListRelative: {
        std::string list_path = path_of(value);
        // Icarus opens a list named in a list from that list's directory, though it takes
        // the paths inside either from the current one.
        if (compiler == Compiler::Icarus && !source.file.empty() && !value.starts_with('/')) {
          list_path = directory_prefix(source.file).append(value);
        }
        // The list's frame goes on top; nothing of this frame is used after it.
        return open_list(list_path, option.kind == Kind::FileListRelative, word.line, frames,
                         options);
      }
      case Kind::Incdir:
        options.incdirs.push_back(path_of(value));
        break;
      case Kind::Define:
        if (!add_define(value, options)) {
          return fail(source, word.line, "'" + word.text + "' needs a macro name");
        }
        break;
      case Kind::Undefine:
        options.macros.push_back(MacroOption{std::string(value), std::string(), true});
        break;
      case Kind::LibraryDir:
        options.library_dirs.push_back(path_of(value));
        library_noted = true;
        // A compiler that searches its -y directories for includes does so in one order with
        // its include directories: the directory takes its place among them, so that the
        // search follows that order and a change of it is a change of the inputs.
        if (!option.plus_list && rules_of(compiler) != nullptr &&
            rules_of(compiler)->library_dirs_searched) {
          options.incdirs.push_back(options.library_dirs.back());
        }
        break;
      case Kind::LibraryFile:
        options.library_files.push_back(path_of(value));
        library_noted = true;
        break;
      case Kind::LibraryExtension:
        options.library_extensions.emplace_back(value);
        library_noted = true;
        break;
      case Kind::Top:
        options.tops.emplace_back(value);
        break;
      default:
        break;
    }
  }
  return true;
}

bool InputReader::open_list(const std::string& path, bool relative_to_list, std::int32_t line,
                            std::vector<Frame>& frames, FlowOptions& options) {
  const Source from = frames.back().source;
  std::string identity = canonical_path(path);
  if (identity.empty()) identity = path;
  if (open_identities.contains(identity)) {
    std::string chain;
    bool in_cycle = false;
    for (const Frame& frame : frames) {
      in_cycle = in_cycle || frame.identity == identity;
      if (in_cycle) chain += frame.source.file + " -> ";
    }
    return fail(from, line, "file lists include each other: " + chain + path);
  }
  std::string text;
  std::string why;
  if (!read_stream(path, max_list_bytes, text, why)) {
    // A missing list or a directory is named alone; anything else with its reason.
    const bool plain = why == std::strerror(ENOENT) || why == "is a directory";
    return fail(from, line, "cannot read file list '" + path + "'" + (plain ? "" : ": " + why));
  }
  options.lists.push_back(path);
  Frame list;
  list.list = static_cast<std::uint32_t>(options.lists.size());
  const ListQuotes quotes = compiler == Compiler::Icarus ? ListQuotes::Kept : ListQuotes::Removed;
  if (!split_file_list(text, path, environment, list.words, error_text, quotes,
                       ListVariables::Kept)) {
    error_names_list = true;
    return false;
  }
  list.source = Source{path, relative_to_list ? directory_prefix(path) : std::string()};
  // One search of the text spares one of each word where no "$" is.
  list.variables = text.find('$') != std::string::npos;
  open_identities.insert(identity);
  list.identity = std::move(identity);
  frames.push_back(std::move(list));
  return true;
}

bool names_hdl_source(std::string_view path) {
  return has_extension(
      path, {".v", ".sv", ".vh", ".svh", ".vp", ".svp", ".sva", ".vg", ".vo", ".verilog", ".vlog"});
}

bool names_file_list(std::string_view path) {
  return has_extension(path, {".f", ".F", ".vc", ".flist", ".fl", ".lst"});
}

}  // namespace hdlix::flow
