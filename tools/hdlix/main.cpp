// hdlix: the command line over the core. This file only turns arguments into the options of
// commands.h, and every way a command line can be wrong into one line and exit status 2.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "hdlix.h"
#include "hdlix/commands.h"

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

bool parse_seconds(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  return error == std::errc{} && end == last && std::isfinite(value);
}

// One line that names what is wrong and where the help is, for every usage error.
int usage_error(const CLI::App& app, const std::string& message) {
  std::string command = "hdlix";
  for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
  hdlix::cli::report_error(message + " (see '" + command + " --help')");
  return hdlix::cli::exit_bad_usage;
}

void add_inputs(CLI::App& command, hdlix::cli::Inputs& inputs) {
  // One value per -I, so that the roots after it stay roots.
  command.add_option("-I,--include-dir", inputs.incdirs, "Search DIR for includes (repeatable)")
      ->type_name("DIR")
      ->allow_extra_args(false);
  command.add_option("ROOT", inputs.roots, "Root source files, in order")
      ->required()
      ->type_name("FILE");
}

const std::string inputs_help =
    wrap("",
         "Include directories are searched in the order given; the directory of each root and of "
         "each header found joins the search behind them.");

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

  hdlix::cli::ScanOptions scan;
  std::string scan_output;
  CLI::App* scan_command =
      app.add_subcommand("scan", "Build the dependency document; print it or write it to FILE");
  add_inputs(*scan_command, scan.inputs);
  CLI::Option* scan_output_option =
      scan_command->add_option("-o,--output", scan_output, "Write the document to FILE")
          ->type_name("FILE");
  scan_command->footer(
      footer({inputs_help,
              wrap("",
                   "A file that cannot be opened fails the build; the library's message goes to "
                   "stderr. FILE is replaced whole or not at all (a temporary file beside it is "
                   "renamed), holds the document exactly as the library writes it, and gets the "
                   "moment the build started as its modification time, the reference time that "
                   "'hdlix check' uses. On stdout the document is followed by a newline.")},
             exit_statuses));

  hdlix::cli::CheckOptions check;
  std::string since_text;
  std::string newer_than;
  CLI::App* check_command =
      app.add_subcommand("check", "Load the document DB and answer whether it is up to date");
  check_command->add_option("DB", check.db, "The saved dependency document")
      ->required()
      ->type_name("FILE");
  add_inputs(*check_command, check.inputs);
  CLI::Option* since_option =
      check_command->add_option("--since", since_text, "Reference time, seconds since the epoch")
          ->type_name("SECONDS")
          ->check(CLI::Validator(
              [](std::string& text) {
                double ignored;
                return parse_seconds(text, ignored)
                           ? std::string()
                           : "'" + text + "' is not a finite number of seconds";
              },
              "", "seconds"));
  CLI::Option* newer_than_option =
      check_command
          ->add_option("--newer-than", newer_than, "Reference time: the modification time of FILE")
          ->type_name("FILE");
  since_option->excludes(newer_than_option);
  check_command->add_flag("-q,--quiet", check.quiet, "Print nothing; answer by exit status");
  check_command->footer(
      footer({wrap("",
                   "Give the ROOT files DB was built from, in the same order. DB is up to date "
                   "when every file it records still exists and none was modified after the "
                   "reference time: the modification time of DB itself, unless --since or "
                   "--newer-than gives another. A file modified exactly at that time counts as "
                   "unchanged. Prints 'DB: up to date' or 'DB: not up to date'.")},
             "  0  up to date\n"
             "  1  not up to date, or failed (one line on stderr names the file or argument)\n"
             "  2  bad usage\n"));

  hdlix::cli::UpdateOptions update;
  std::string depfile;
  CLI::App* update_command = app.add_subcommand(
      "update", "For a build rule: rebuild DB only when it is missing or not up to date");
  update_command->add_option("DB", update.db, "The dependency document to keep up to date")
      ->required()
      ->type_name("FILE");
  add_inputs(*update_command, update.inputs);
  CLI::Option* depfile_option =
      update_command->add_option("--depfile", depfile, "Also keep FILE, a Make/Ninja depfile")
          ->type_name("FILE");
  CLI::Option* target_option =
      update_command->add_option("--target", update.target, "The target the depfile names")
          ->type_name("NAME");
  depfile_option->needs(target_option);
  target_option->needs(depfile_option);
  update_command->add_flag("-q,--quiet", update.quiet, "Print nothing");
  update_command->footer(
      footer({inputs_help,
              wrap("",
                   "When DB is missing, unreadable or not up to date (as 'hdlix check DB' "
                   "answers), builds again and rewrites DB; otherwise writes nothing. Prints "
                   "'DB: up to date' or 'DB: <why>, rebuilt'. A rewritten DB gets the moment its "
                   "build started as its modification time, so that a header edited while the "
                   "build runs counts as changed at the next call."),
              wrap("",
                   "The depfile is what 'hdlix deps --format make --phony --target NAME' writes. "
                   "It is rewritten, and 'FILE: written' printed, whenever its content differs "
                   "from the file on disk or the file is gone (Ninja deletes a depfile once it "
                   "has read it)."),
              wrap("",
                   "The document does not record the include directories: after changing -I, "
                   "delete DB to have it rebuilt.")},
             exit_statuses));

  hdlix::cli::DepsOptions deps;
  std::string format_name;
  std::string deps_output;
  const std::map<std::string, DepsFormat> formats{{"make", DepsFormat::Make},
                                                  {"list", DepsFormat::List},
                                                  {"json", DepsFormat::Json},
                                                  {"tree", DepsFormat::Tree},
                                                  {"dot", DepsFormat::Dot}};
  CLI::App* deps_command =
      app.add_subcommand("deps", "Build the dependencies and show them in one FORMAT");
  add_inputs(*deps_command, deps.inputs);
  deps_command->add_option("--format", format_name, "make, list, json, tree or dot")
      ->required()
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"make", "list", "json", "tree", "dot"}).description(""));
  CLI::Option* deps_target_option =
      deps_command->add_option("--target", deps.target, "make: the target of the rule")
          ->type_name("NAME");
  CLI::Option* phony_option =
      deps_command->add_flag("--phony", deps.empty_rules, "make: add an empty rule per header");
  CLI::Option* null_option = deps_command->add_flag("-0,--null", deps.null_terminated,
                                                    "list: end each path with a NUL byte");
  CLI::Option* deps_output_option =
      deps_command->add_option("-o,--output", deps_output, "Write to FILE, whole or not at all")
          ->type_name("FILE");
  deps_command->footer(footer(
      {inputs_help,
       wrap("",
            "Each format shows every file reachable from the roots once, in the order a "
            "depth-first walk of the includes meets them.") +
           wrap("  make  ",
                "'NAME: prerequisites', read alike by GNU Make and Ninja. A space is written "
                "'\\ ', '#' as '\\#', ':' as '\\:' and '$' as '$$'. With --phony, every header "
                "also gets an empty rule, so that deleting a header does not stop Make. Some "
                "paths cannot be written so that both tools read them back, and are refused "
                "(exit 1): a path holding a control byte (such as tab or a line break) or DEL, "
                "or any of \" & ' * ; < > ? [ ] ^ ` | % =, or beginning with '~', or with a "
                "backslash before '#', '$' or ':', or ending in a backslash or ':'.") +
           wrap("  list  ",
                "One path per line, raw bytes; -0 ends each with a NUL byte "
                "instead, and a path holding a line break needs it.") +
           wrap("  json  ", "The dependency document, as 'hdlix scan' prints it.") +
           wrap("  tree  ",
                "An indented include tree for people. A file whose includes were "
                "shown before is marked '(see above)', an include back into a file "
                "being shown '(cycle)'.") +
           wrap("  dot   ", "A Graphviz digraph; roots have a double border.") +
           wrap("",
                "In tree and dot, control bytes and bytes that are not UTF-8 are shown as "
                "\\xNN.")},
      exit_statuses));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
      return usage_error(app, std::string("unknown subcommand '") + argv[1] +
                                  "'; choose scan, check, update or deps");
    }
    return usage_error(app, e.what());
  }

  try {
    if (scan_command->parsed()) {
      if (scan_output_option->count() != 0) scan.output = scan_output;
      return hdlix::cli::run_scan(scan);
    }
    if (check_command->parsed()) {
      if (since_option->count() != 0) {
        double seconds = 0;
        parse_seconds(since_text, seconds);
        check.since = seconds;
      }
      if (newer_than_option->count() != 0) check.newer_than = newer_than;
      return hdlix::cli::run_check(check);
    }
    if (update_command->parsed()) {
      if (depfile_option->count() != 0) update.depfile = depfile;
      return hdlix::cli::run_update(update);
    }
    deps.format = formats.at(format_name);
    const bool make = deps.format == DepsFormat::Make;
    if (make && deps_target_option->count() == 0) {
      return usage_error(app, "--format make needs --target NAME");
    }
    if (!make && (deps_target_option->count() != 0 || phony_option->count() != 0)) {
      return usage_error(app, "--target and --phony belong to --format make");
    }
    if (deps.format != DepsFormat::List && null_option->count() != 0) {
      return usage_error(app, "--null belongs to --format list");
    }
    if (deps_output_option->count() != 0) deps.output = deps_output;
    return hdlix::cli::run_deps(deps);
  } catch (const std::bad_alloc&) {
    hdlix::cli::report_error("out of memory");
    return hdlix::cli::exit_not_up_to_date;
  } catch (const std::exception& e) {
    // Only the standard library throws; whatever it is, it ends as one line, not an abort.
    hdlix::cli::report_error(e.what());
    return hdlix::cli::exit_not_up_to_date;
  }
}
