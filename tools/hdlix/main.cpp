// hdlix: the command line over the core. This file only turns arguments into the options of
// commands.h, and every way a command line can be wrong into one line and exit status 2.
// Each subcommand is set up by a function of its own that owns its options and runs it from
// its callback, once CLI11 has checked everything it can.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flow/compiler_rules.h"
#include "flow/input_reader.h"
#include "hdlix.h"
#include "hdlix/commands.h"
#include "hdlix/file_io.h"
#include "hdlix/input_arguments.h"

namespace {

using hdlix::cli::DepsFormat;

constexpr std::size_t help_width = 80;

std::string version_text() {
  return "hdlix " + std::to_string(HDLIX_VERSION_MAJOR) + "." +
         std::to_string(HDLIX_VERSION_MINOR) + "." + std::to_string(HDLIX_VERSION_PATCH);
}

// Fills words into lines of at most help_width columns; the first line starts with first,
// the others with the blanks of the same width, so that lists hang.
std::string wrap(std::string_view first, std::string_view text) {
  const std::string hanging(first.size(), ' ');
  std::string out(first);
  std::size_t column = first.size();
  bool line_empty = true;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (word.empty()) continue;
    if (!line_empty && column + 1 + word.size() > help_width) {
      out += '\n';
      out += hanging;
      column = hanging.size();
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
  }
  return out + "\n";
}

// Paragraphs of a footer, a blank line between them, ending with the exit statuses.
std::string footer(std::initializer_list<std::string> paragraphs, std::string_view status) {
  std::string out;
  for (const std::string& paragraph : paragraphs) out += paragraph + "\n";
  return out + "Exit status:\n" + std::string(status);
}

constexpr std::string_view exit_statuses =
    "  0  success, or up to date\n"
    "  1  not up to date, or failed (one line on stderr names the file or argument)\n"
    "  2  bad usage\n";

// Names what is wrong and where the help is, for every usage error; app is the top-level
// command, whose parsed subcommand says which help to point at.
std::string usage_message(const CLI::App& app, const std::string& message) {
  std::string command = "hdlix";
  for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
  return message + " (see '" + command + " --help')";
}

// For the usage errors that only a whole subcommand shows, found once CLI11 is done.
int usage_error(const CLI::App& app, const std::string& message) {
  hdlix::cli::report_error(usage_message(app, message));
  return hdlix::cli::exit_bad_usage;
}

// The design-unit options, read by flow::InputReader on the command line like the other inputs.
void add_unit_inputs(CLI::App& command) {
  using hdlix::cli::inputs_group;
  command
      .add_option("--top",
                  "Keep only the sources that the design unit NAME needs, through instances, "
                  "package references and includes; repeatable; turns --units on")
      ->type_name("NAME")
      ->group(inputs_group);
  const std::string units =
      "Read the design units of every file and follow library search (-y, -v, "
      "+libext+; with --compiler verilator also the include directories)";
  command.add_flag("--units", units)->group(inputs_group);
}

// The input options every subcommand that builds or checks shares, in one place so that they
// stay alike. CLI11 only lists them in the help: their words are parted from the rest before it
// parses (it could read neither +incdir+DIR nor -DNAME nor a file list) and read by
// flow::InputReader in the callback, through read_inputs.
void add_inputs(CLI::App& command) {
  using hdlix::cli::inputs_group;
  command.add_option("-f", "Read more inputs from the file list FILE")
      ->type_name("FILE")
      ->group(inputs_group);
  command.add_option("-F", "The same, with the list's paths taken from its directory")
      ->type_name("FILE")
      ->group(inputs_group);
  command.add_option("-I,--include-dir", "Search DIR for includes; also +incdir+DIR")
      ->type_name("DIR")
      ->group(inputs_group);
  command.add_option("-D", "Define NAME in every file before it starts; also +define+")
      ->type_name("NAME[=VALUE]")
      ->group(inputs_group);
  command.add_option("-U", "Remove an earlier definition of NAME")
      ->type_name("NAME")
      ->group(inputs_group);
  const std::string all_branches = "Record the includes of every branch of every conditional";
  command.add_flag("--all-branches", all_branches)->group(inputs_group);
  const std::string compiler =
      "Read as NAME reads: its predefined macros and its include search (" +
      hdlix::flow::compiler_choices() + ")";
  command.add_option("--compiler", compiler)->type_name("NAME")->group(inputs_group);
  command.add_option("ROOT", "Root source files, in order")->type_name("FILE")->group(inputs_group);
  add_unit_inputs(command);
}

// Reads the input words of the subcommand being run into inputs, and says on stderr what the
// reader warns about. False, with status set, for bad inputs or when no root is given.
bool read_inputs(const CLI::App& app, const std::vector<std::string>& words,
                 hdlix::cli::Inputs& inputs, int& status) {
  hdlix::flow::InputReader reader;
  if (!reader.read_command_line(words, inputs)) {
    // A list's error names its line; the help is for the command line's own.
    if (reader.error_in_list()) {
      hdlix::cli::report_error(reader.error());
      status = hdlix::cli::exit_bad_usage;
    } else {
      status = usage_error(app, reader.error());
    }
    return false;
  }
  for (const std::string& warning : reader.warnings()) {
    hdlix::cli::report_error("warning: " + warning);
  }
  if (inputs.roots.empty()) {
    status = usage_error(app, "ROOT is required");
    return false;
  }
  return true;
}

void add_strict(CLI::App& command, bool& strict) {
  command.add_flag("--strict", strict,
                   "An include found in no directory fails the call (exit 1, nothing written)");
}

void add_explain(CLI::App& command, bool& explain) {
  command.add_flag("--explain", explain,
                   "Name the file, directory or option that made DB not up to date");
}

// --format for check and update: the sentence for people, or the answer for programs.
void add_answer_format(CLI::App& command, bool& json, CLI::Option* quiet) {
  command
      .add_option_function<std::string>(
          "--format", [&json](const std::string& format) { json = format == "json"; },
          "text (the default) or json: one line of JSON for programs")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->excludes(quiet);
}

const std::string answer_help =
    wrap("",
         "With --format json, stdout holds one line instead, a JSON object whose members are: "
         "\"database\" (DB as given), \"up_to_date\" (true when DB was up to date before the "
         "call), \"rebuilt\" (true when this call rebuilt DB; check never does), \"reason\" (why "
         "DB was not up to date, the words --explain gives, or null), \"unresolved\" ([{\"file\": "
         "INCLUDER, \"include\": NAME}, ...], the includes found in no directory, as 'hdlix deps "
         "--format json' names them; check names those DB keeps, and only when it is up to date) "
         "and \"written\" ([{\"output\": \"document\", \"depfile\" or \"stamp\", \"path\": FILE}, "
         "...], in the order written; check writes nothing). Paths are written as the document "
         "writes them: bytes that are not UTF-8 pass through unchanged. Warnings and failures "
         "still go to stderr; a failure prints no answer.");

const std::string unresolved_help =
    wrap("",
         "An include found in no directory is named on stderr, 'hdlix: warning: FILE: include "
         "\"NAME\" not found', once per file and name; --strict makes it an error.");

void add_db(CLI::App& command, std::string& db, const std::string& description) {
  command.add_option("DB", db, description)->required()->type_name("FILE");
}

const std::string inputs_help =
    wrap("",
         "Inputs are given as compilers take them, here or in file lists: source files (the "
         "roots, in order), -f FILE and -F FILE, +incdir+DIR[+DIR...], -I DIR, -IDIR, "
         "+define+NAME[=VALUE][+...], -D NAME[=VALUE], -DNAME[=VALUE], -U NAME. In a -F list, "
         "relative paths are taken from the list's directory; lists take // and /* */ comments "
         "(not inside a word), lines starting with #, backslash escapes, quotes, and $VAR, "
         "${VAR} and $(VAR) from the environment in paths, and may be pipes. Options of "
         "compilers and "
         "simulators that do not change includes (-sv, -g2012, --top-module NAME, ...) are "
         "skipped; -y, -v and +libext+ are followed with --units or --top (and by order), "
         "otherwise kept but not followed; another option is skipped with a warning in a list "
         "(with the word after it, unless that is a source) and refused here.") +
    "\n" +
    wrap("",
         "Include directories are searched in the order given; the directory of each root and of "
         "each header found joins the search behind them. Each -D stands before the first byte "
         "of every file; without --all-branches, a conditional follows the macros that file "
         "defines before it and those given with -D.") +
    "\n" +
    wrap("",
         "With --compiler verilator or --compiler icarus, that compiler's own macros stand "
         "before the -D ones, and includes are searched as it searches: its current directory "
         "and order, never the including file's directory (Verilator: -I and -y in order, "
         "then the current directory; Icarus: the current directory, then -I).");

// Runs on the text before CLI11 converts it the same way, so that a time is a finite number:
// the conversion alone takes "nan", "inf" and numbers too large for a double.
const CLI::Validator finite_seconds(
    [](std::string& text) {
      double value = 0;
      if (CLI::detail::lexical_cast(text, value) && std::isfinite(value)) return std::string();
      return "'" + text + "' is not a finite number of seconds";
    },
    "", "finite");

// The formats by name, in the order the help lists them.
const std::vector<std::pair<std::string, DepsFormat>> deps_formats{{"make", DepsFormat::Make},
                                                                   {"list", DepsFormat::List},
                                                                   {"json", DepsFormat::Json},
                                                                   {"tree", DepsFormat::Tree},
                                                                   {"dot", DepsFormat::Dot}};

// "make, list, json, tree or dot"
std::string format_choices() {
  std::string out;
  for (std::size_t i = 0; i < deps_formats.size(); ++i) {
    if (i != 0) out += i + 1 == deps_formats.size() ? " or " : ", ";
    out += deps_formats[i].first;
  }
  return out;
}

// CLI::CheckedTransformer also takes the enumerator's number ("--format 2"); only the names
// are offered, so anything else is refused before it gets there.
template <typename Format>
CLI::Validator format_names(const std::vector<std::pair<std::string, Format>>& formats) {
  const CLI::CheckedTransformer to_format(formats);
  std::string names;
  for (const auto& [name, format] : formats) names += (names.empty() ? "{" : ",") + name;
  names += "}";
  return CLI::Validator(
      [to_format, names, &formats](std::string& text) {
        for (const auto& [name, format] : formats) {
          if (name == text) return to_format(text);
        }
        return text + " not in " + names;
      },
      "", "format");
}

void setup_scan(CLI::App& app, const std::vector<std::string>& inputs, int& status) {
  auto options = std::make_shared<hdlix::cli::ScanOptions>();
  CLI::App* command =
      app.add_subcommand("scan", "Build the dependency document; print it or write it to FILE");
  add_inputs(*command);
  command->add_option("-o,--output", options->output, "Write the document to FILE ('-': stdout)")
      ->type_name("FILE");
  add_strict(*command, options->strict);
  command->footer(
      footer({inputs_help, unresolved_help,
              wrap("",
                   "A file that cannot be opened fails the build; the library's message goes to "
                   "stderr. On stdout the document is followed by a newline. FILE holds the "
                   "document and, as its last member, the build state that 'hdlix check' and "
                   "'hdlix update' trust; it is replaced whole or not at all (a temporary file "
                   "beside it is renamed; a symbolic link keeps pointing at the replaced file; a "
                   "device or FIFO is written in place). An existing FILE that is no dependency "
                   "document, or that the build reads, is refused and left as it is.")},
             exit_statuses));
  command->callback([&app, &inputs, options, &status] {
    if (read_inputs(app, inputs, options->inputs, status)) status = hdlix::cli::run_scan(*options);
  });
}

void setup_check(CLI::App& app, const std::vector<std::string>& inputs, int& status) {
  auto options = std::make_shared<hdlix::cli::CheckOptions>();
  CLI::App* command =
      app.add_subcommand("check", "Load the document DB and answer whether it is up to date");
  add_db(*command, options->db, "The saved dependency document");
  add_inputs(*command);
  CLI::Option* since =
      command->add_option("--since", options->since, "Reference time, seconds since the epoch")
          ->type_name("SECONDS")
          ->check(finite_seconds);
  command
      ->add_option("--newer-than", options->newer_than,
                   "Reference time: the modification time of FILE")
      ->type_name("FILE")
      ->excludes(since);
  CLI::Option* quiet =
      command->add_flag("-q,--quiet", options->quiet, "Print nothing; answer by exit status");
  add_explain(*command, options->explain);
  add_strict(*command, options->strict);
  add_answer_format(*command, options->json, quiet);
  command->footer(
      footer({wrap("",
                   "Give the inputs DB was built from, the same and in the same order. DB is up "
                   "to date when its build state is whole and was kept under the same inputs, "
                   "every file it records still has exactly the modification time recorded, "
                   "clearly before the build started (at whole seconds, two seconds before), "
                   "and every directory an include search asked is unchanged (no entry "
                   "created, removed or renamed, no link switched). With --since or "
                   "--newer-than, no recorded file may be newer than that time either. Prints "
                   "'DB: up to date' or 'DB: not up to date', with --explain followed by the "
                   "reason in parentheses."),
              answer_help},
             "  0  up to date\n"
             "  1  not up to date, or failed (one line on stderr names the file or argument)\n"
             "  2  bad usage\n"));
  command->callback([&app, &inputs, options, &status] {
    if (read_inputs(app, inputs, options->inputs, status)) status = hdlix::cli::run_check(*options);
  });
}

void setup_update(CLI::App& app, const std::vector<std::string>& inputs, int& status) {
  auto options = std::make_shared<hdlix::cli::UpdateOptions>();
  CLI::App* command = app.add_subcommand(
      "update", "For a build rule: rebuild DB only when it is missing or not up to date");
  add_db(*command, options->db, "The dependency document to keep up to date");
  add_inputs(*command);
  CLI::Option* depfile =
      command->add_option("--depfile", options->depfile, "Also keep FILE, a Make/Ninja depfile")
          ->type_name("FILE");
  CLI::Option* target =
      command->add_option("--target", options->target, "The target the depfile names")
          ->type_name("NAME");
  depfile->needs(target);
  target->needs(depfile);
  command
      ->add_option("--stamp", options->stamp,
                   "Also keep FILE, touched only when the set of files the build reads "
                   "changed (for a rule run on every build, with restat)")
      ->type_name("FILE");
  CLI::Option* quiet = command->add_flag("-q,--quiet", options->quiet, "Print nothing");
  add_explain(*command, options->explain);
  add_strict(*command, options->strict);
  add_answer_format(*command, options->json, quiet);
  command->footer(
      footer({inputs_help, unresolved_help,
              wrap("",
                   "When DB is missing or not up to date (as 'hdlix check DB' answers), builds "
                   "again and rewrites DB; otherwise writes nothing. Prints 'DB: up to date' or "
                   "'DB: <why>, rebuilt', where with --explain <why> names the file, directory "
                   "or option that changed, or why DB was not trusted. An existing DB that is no "
                   "dependency document (a source named by mistake) is refused and left as it "
                   "is, and so is a DB or depfile that the build reads, a file list read, an "
                   "empty name, or an existing source or list (.v, .sv, .vh, .svh, .f, ...) "
                   "that hdlix did not write; DB and the depfile must differ."),
              wrap("",
                   "The depfile is what 'hdlix deps --format make --phony --target NAME' writes. "
                   "It is rewritten, and 'FILE: written' printed, whenever its content differs "
                   "from the file on disk or the file is gone (Ninja deletes a depfile once it "
                   "has read it)."),
              wrap("",
                   "The stamp is an empty file, made when missing and touched (with 'FILE: "
                   "touched' printed) only when a rebuild finds another set of files than DB "
                   "recorded: a header that now shadows another, or one found that was found "
                   "nowhere. A rule that runs update on every build, with Ninja's restat or a "
                   "Make target re-read after its recipe, then starts the steps after it only "
                   "when their include set changed; the depfile covers edits of the files."),
              answer_help},
             exit_statuses));
  command->callback([&app, &inputs, options, &status] {
    if (read_inputs(app, inputs, options->inputs, status)) {
      status = hdlix::cli::run_update(*options);
    }
  });
}

std::string deps_footer() {
  return footer(
      {inputs_help, unresolved_help,
       wrap("",
            "Each format shows every file reachable from the roots once, in the order a "
            "depth-first walk of the includes meets them.") +
           wrap("  make  ",
                "'NAME: prerequisites', read alike by GNU Make and Ninja; after the files, "
                "every file list read, nested ones too. A space is written "
                "'\\ ', '#' as '\\#', ':' as '\\:' and '$' as '$$'. With --phony, every header "
                "and list also gets an empty rule, so that deleting one does not stop Make. Some "
                "paths cannot be written so that both tools read them back, and are refused "
                "(exit 1): a path holding a control byte (such as tab or a line break) or DEL, "
                "or any of \" & ' * ; < > ? [ ] ^ ` | % =, or beginning with '~', or with a "
                "backslash before '#', '$' or ':', or ending in a backslash or ':', or holding a "
                "'(' "
                "after its first byte, which Make reads as naming a member of an archive.") +
           wrap("  list  ",
                "One path per line, raw bytes; -0 ends each with a NUL byte "
                "instead, and a path holding a line break needs it.") +
           wrap("  json  ",
                "The dependency document, as 'hdlix scan' prints it, with one more last member "
                "\"unresolved\": [{\"file\": INCLUDER, \"include\": NAME}, ...] for the "
                "includes found in no directory.") +
           wrap("  tree  ",
                "An indented include tree for people. A file whose includes were "
                "shown before is marked '(see above)', an include back into a file "
                "being shown '(cycle)', an include found nowhere '\"NAME\" (not found)'.") +
           wrap("  dot   ", "A Graphviz digraph; roots have a double border.") +
           wrap("",
                "In tree and dot, control bytes and bytes that are not UTF-8 are shown as "
                "\\xNN."),
       wrap("",
            "-o FILE is refused (exit 1, the file untouched) when the call reads it (a root, a "
            "header, a file list at any depth), when its name is empty, or when it exists with "
            "a source's or a list's extension (.v, .sv, .vh, .svh, .f, ...) and is no "
            "document, depfile or list that hdlix wrote.")},
      exit_statuses);
}

// The formats of order by name, in the order the help lists them.
const std::vector<std::pair<std::string, hdlix::cli::OrderFormat>> order_formats{
    {"list", hdlix::cli::OrderFormat::List},
    {"make", hdlix::cli::OrderFormat::Make},
    {"json", hdlix::cli::OrderFormat::Json},
    {"filelist", hdlix::cli::OrderFormat::FileList}};

void setup_order(CLI::App& app, const std::vector<std::string>& inputs, int& status) {
  using hdlix::cli::OrderFormat;
  auto options = std::make_shared<hdlix::cli::OrderOptions>();
  CLI::App* command = app.add_subcommand(
      "order", "Print the sources in an order a compiler accepts: packages before their users");
  add_inputs(*command);
  command->add_option("--format", options->format, "list (default), make, json or filelist")
      ->type_name("FORMAT")
      ->transform(format_names(order_formats));
  CLI::Option* target =
      command->add_option("--target", options->target, "make: the target of the rule")
          ->type_name("NAME");
  command->add_option("-o,--output", options->output, "Write to FILE, whole or not at all")
      ->type_name("FILE");
  add_strict(*command, options->strict);
  command->footer(footer(
      {inputs_help,
       wrap("",
            "Reads the design units of every source (what it declares, what it instantiates "
            "and imports, in active code, macro bodies included) and prints the sources, with "
            "the -v files and the files library search found, so that a source declaring a "
            "package comes before every source that uses it; otherwise the given order stays. "
            "With --top, only what the named units need. A cycle of package references fails "
            "(exit 1) and names the sources in it.") +
           wrap("  list      ", "One path per line.") +
           wrap("  make      ",
                "'NAME: sources' with --target NAME, escaped as 'hdlix deps' does; a recipe's "
                "$^ hands them over in order.") +
           wrap("  json      ",
                "{\"sources\": [...], \"found\": [files found by library search]}.") +
           wrap("  filelist  ",
                "A list for a compiler's -f: +incdir+DIR and +define+NAME[=VALUE] lines, then "
                "one source per line.")},
      exit_statuses));
  command->callback([&app, &inputs, options, target, &status] {
    if (options->format == OrderFormat::Make && target->count() == 0) {
      status = usage_error(app, "--format make needs --target NAME");
    } else if (options->format != OrderFormat::Make && target->count() != 0) {
      status = usage_error(app, "--target belongs to --format make");
    } else {
      // Ordering reads units whatever the inputs say, and so follows library search.
      std::vector<std::string> words = inputs;
      words.emplace_back("--units");
      if (read_inputs(app, words, options->inputs, status)) {
        status = hdlix::cli::run_order(*options);
      }
    }
  });
}

void setup_deps(CLI::App& app, const std::vector<std::string>& inputs, int& status) {
  auto options = std::make_shared<hdlix::cli::DepsOptions>();
  CLI::App* command =
      app.add_subcommand("deps", "Build the dependencies and show them in one FORMAT");
  add_inputs(*command);
  command->add_option("--format", options->format, format_choices())
      ->required()
      ->type_name("FORMAT")
      ->transform(format_names(deps_formats));
  CLI::Option* target =
      command->add_option("--target", options->target, "make: the target of the rule")
          ->type_name("NAME");
  CLI::Option* phony = command->add_flag("--phony", options->empty_rules,
                                         "make: add an empty rule per header and list");
  CLI::Option* null = command->add_flag("-0,--null", options->null_terminated,
                                        "list: end each path with a NUL byte");
  command->add_option("-o,--output", options->output, "Write to FILE, whole; never over an input")
      ->type_name("FILE");
  add_strict(*command, options->strict);
  command->footer(deps_footer());
  command->callback([&app, &inputs, options, target, phony, null, &status] {
    const bool make = options->format == DepsFormat::Make;
    if (make && target->count() == 0) {
      status = usage_error(app, "--format make needs --target NAME");
    } else if (!make && (target->count() != 0 || phony->count() != 0)) {
      status = usage_error(app, "--target and --phony belong to --format make");
    } else if (options->format != DepsFormat::List && null->count() != 0) {
      status = usage_error(app, "--null belongs to --format list");
    } else if (read_inputs(app, inputs, options->inputs, status)) {
      status = hdlix::cli::run_deps(*options);
    }
  });
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HDLIX_MAIN_SANITIZED 1
#endif
#endif

// Ends the process with status once a command ran. A release build leaves the command line's
// parser and the options it holds (a root list of thousands of paths) to the process's end,
// as a call that finds nothing to do would otherwise spend a tenth of its instructions
// taking them apart; standard output is still flushed. Debug and sanitizer builds return and
// free everything, so that their leak checks see every real leak.
int finish(int status) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(HDLIX_MAIN_SANITIZED)
  std::exit(status);
#else
  return status;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "hdlix finds the `include dependencies of Verilog and SystemVerilog sources, keeps\n"
      "them in a JSON document, and tells build tools when they have changed.\n",
      "hdlix"};
  app.set_version_flag("--version", version_text(), "Print the version and exit");
  app.require_subcommand(1);
  app.footer(footer({wrap("", "Run 'hdlix SUBCOMMAND --help' for the arguments of each.")},
                    exit_statuses));
  const std::string first_word = argc > 1 ? argv[1] : "";
  app.failure_message([first_word](const CLI::App* top, const CLI::Error& e) {
    if (top->get_subcommands().empty() && !first_word.empty() && first_word[0] != '-') {
      return "hdlix: " +
             usage_message(*top, "unknown subcommand '" + first_word +
                                     "'; choose scan, check, update, deps or order") +
             "\n";
    }
    return "hdlix: " + usage_message(*top, e.what()) + "\n";
  });

  int status = hdlix::cli::exit_success;
  std::vector<std::string> inputs;
  // When the first word names a subcommand, only that one is set up: the others' options,
  // help and checks are never looked at, and would cost a call that finds nothing to do a
  // tenth of its instructions. Any other first word (an option, a typo, help) gets them all.
  using Setup = void (*)(CLI::App&, const std::vector<std::string>&, int&);
  constexpr std::array<std::pair<std::string_view, Setup>, 5> subcommands = {{
      {"scan", setup_scan},
      {"check", setup_check},
      {"update", setup_update},
      {"deps", setup_deps},
      {"order", setup_order},
  }};
  const bool known =
      std::any_of(subcommands.begin(), subcommands.end(),
                  [&first_word](const auto& sub) { return sub.first == first_word; });
  for (const auto& [name, setup] : subcommands) {
    if (!known || name == first_word) setup(app, inputs, status);
  }

  // The subcommand's own arguments go to CLI11, its inputs to the callback; CLI11 takes them
  // in reverse order.
  std::vector<std::string> own;
  const std::vector<CLI::App*> named = app.get_subcommands(
      [&first_word](const CLI::App* sub) { return sub->get_name() == first_word; });
  if (named.empty()) {
    for (int i = argc - 1; i > 0; --i) own.emplace_back(argv[i]);
  } else {
    hdlix::cli::PartedArguments parted =
        hdlix::cli::part_arguments(*named.front(), std::vector<std::string>(argv + 2, argv + argc));
    inputs = std::move(parted.inputs);
    own.assign(parted.own.rbegin(), parted.own.rend());
    own.push_back(first_word);
  }

  try {
    app.parse(own);
  } catch (const CLI::ParseError& e) {
    // Help and the version arrive here too, with CLI11's status 0; every other is bad usage.
    // What they print is written as the commands' output is, so that a failed write fails.
    std::ostringstream printed;
    if (app.exit(e, printed) != 0) return hdlix::cli::exit_bad_usage;
    std::string error;
    if (!hdlix::cli::write_stdout(printed.str(), error)) {
      hdlix::cli::report_error(error);
      return hdlix::cli::exit_failure;
    }
    return hdlix::cli::exit_success;
  } catch (const std::bad_alloc&) {
    hdlix::cli::report_error("out of memory");
    return hdlix::cli::exit_failure;
  } catch (const std::exception& e) {
    // Only the standard library throws; whatever it is, it ends as one line, not an abort.
    hdlix::cli::report_error(e.what());
    return hdlix::cli::exit_failure;
  }
  return finish(status);
}
