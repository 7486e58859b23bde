#include "flow/input_reader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "build/file_system.h"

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
    "-suppress"sv, "-nowarn"sv, "-errormax"sv, "-xmlibdirname"sv, "-Xlinker"sv, "-pins-bv"sv};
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
    "-no-assert"sv};
// clang-format on

// Joined to their argument or a family of flags: -Wno-fatal, -g2012, -O3, -Gname=1,
// -timescale=1ns/1ps, +lint=all, +1800-2017ext+sv.
// clang-format off
constexpr std::array skipped_prefixes = {
    "-W"sv, "-g"sv, "-G"sv, "-O"sv, "-debug_access"sv, "-timescale="sv, "-fno-"sv, "+librescan"sv,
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
  std::vector<ListWord> words;
  words.reserve(arguments.size());
  for (const std::string& argument : arguments) words.push_back(ListWord{argument, 0});
  if (!read_words(words, Source{}, options)) return false;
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

bool InputReader::read_words(const std::vector<ListWord>& words, const Source& source,
                             FlowOptions& options) {
  // Relative paths inside a -F list are taken from the list's own directory.
  const auto path_of = [&source](std::string_view path) {
    std::string out;
    if (!path.starts_with('/')) out = source.base;
    return out.append(path);
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const ListWord& word = words[i];
    Option option = classify(word.text);
    // In a list these words are the compiler's own (Verilator's top module and C++ compiler).
    if ((option.kind == Kind::Top || option.kind == Kind::Compiler) && !source.file.empty()) {
      option.kind = Kind::Skip;
    }
    if (option.kind == Kind::Root) {
      options.roots.push_back(path_of(word.text));
      continue;
    }
    if (option.kind == Kind::Unknown ||
        ((option.kind == Kind::AllBranches || option.kind == Kind::Units) &&
         !source.file.empty())) {
      if (source.file.empty()) return fail(source, 0, "unknown option '" + word.text + "'");
      warn(source, word.line, "unknown option '" + word.text + "', skipped");
      continue;
    }
    if (option.kind == Kind::AllBranches) {
      options.all_branches = true;
      continue;
    }
    if (option.kind == Kind::Units) {
      options.units = true;
      continue;
    }
    if (option.kind == Kind::SkipCount) {
      if (i + 1 < words.size() && is_count(words[i + 1].text)) ++i;
      continue;
    }
    // The option's arguments: the next word, the joined text, or the '+' entries.
    std::vector<std::string_view> values;
    if (option.takes_next) {
      if (i + 1 == words.size()) {
        return fail(source, word.line,
                    "'" + word.text + "' needs " + std::string(argument_name(option.kind)));
      }
      values.push_back(words[++i].text);
    } else if (option.plus_list) {
      values = plus_entries(option.value);
    } else if (option.kind != Kind::Skip) {
      values.push_back(option.value);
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
        case Kind::FileListRelative:
          if (!read_list(path_of(value), option.kind == Kind::FileListRelative, source, word.line,
                         options)) {
            return false;
          }
          break;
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
        case Kind::Compiler:
          if (value == "verilator"sv) {
            options.compiler = Compiler::Verilator;
          } else if (value == "icarus"sv) {
            options.compiler = Compiler::Icarus;
          } else {
            return fail(source, word.line, "'--compiler' takes verilator or icarus");
          }
          break;
        default:
          break;
      }
    }
  }
  return true;
}

bool InputReader::read_list(const std::string& path, bool relative_to_list, const Source& from,
                            std::int32_t line, FlowOptions& options) {
  std::error_code ignored;
  std::string identity = std::filesystem::weakly_canonical(path, ignored).string();
  if (identity.empty()) identity = path;
  const auto open = std::find_if(open_lists.begin(), open_lists.end(),
                                 [&identity](const auto& list) { return list.first == identity; });
  if (open != open_lists.end()) {
    std::string chain;
    for (auto it = open; it != open_lists.end(); ++it) chain += it->second + " -> ";
    return fail(from, line, "file lists include each other: " + chain + path);
  }
  std::string text;
  if (std::filesystem::is_directory(path, ignored) || !read_whole_file(path, text)) {
    return fail(from, line, "cannot read file list '" + path + "'");
  }
  options.lists.push_back(path);
  std::vector<ListWord> words;
  if (!split_file_list(text, path, environment, words, error_text)) {
    error_names_list = true;
    return false;
  }
  open_lists.emplace_back(std::move(identity), path);
  const Source source{path, relative_to_list ? directory_prefix(path) : std::string()};
  const bool ok = read_words(words, source, options);
  open_lists.pop_back();
  return ok;
}

}  // namespace hdlix::flow
