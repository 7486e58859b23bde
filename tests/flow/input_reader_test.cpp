/*
 * Checks how command-line words, and the file lists they name, are turned into one FlowOptions
 * plus warnings or a single error. Lists are written into a temporary tree, read through
 * InputReader with a small fake environment, and the result is compared field by field or as a
 * whole. The tables cover option spellings, the reading particular to a compiler, and error
 * messages; separate tests cover nesting, cycles, path bases, pipes and the origin of a root. The
 * static option_words, which counts the words an option occupies, is checked beside the reader.
 */
#include "flow/input_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "flow/flow_options.h"
#include "support/temp_tree.h"

namespace hdlix::flow {

// GoogleTest finds this through argument-dependent lookup, so it stands in the namespace of
// MacroOption and not in the unnamed one below. It makes a failed comparison show macros as
// options, for example -DB=2 or -UA. An empty value prints without "=".
inline void PrintTo(const MacroOption& m, std::ostream* os) {
  *os << (m.undefine ? "-U" : "-D") << m.name << (m.value.empty() ? "" : "=" + m.value);
}

namespace {

using testing::TempTree;
using Strings = std::vector<std::string>;

// Despite the name, PROJ is set. Its value is a relative path, so tests can see whether an
// expanded path is afterwards joined to a list's directory. Other names are unset, and expanding
// one is an error.
Environment no_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (name == "PROJ") return "proj";
    return std::nullopt;
  };
}

// Adds a variable that is set but empty, so that a word made of $EMPTY can disappear. With the
// environment above the same word would be refused as unset.
Environment environment_with_empty() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (name == "PROJ") return "proj";
    if (name == "EMPTY") return "";
    return std::nullopt;
  };
}

// Builds an expected macro. A missing value and an empty one are the same here, so -DD= is
// expected as define("D").
MacroOption define(std::string name, std::string value = "") {
  return MacroOption{std::move(name), std::move(value), false};
}
// An undefine has its place in the same ordered sequence as the defines, so expected macros mix
// both helpers.
MacroOption undefine(std::string name) { return MacroOption{std::move(name), "", true}; }

// Options that a row leaves out are expected at their defaults, because the whole structure is
// compared. A row without warnings likewise demands that there be none.
struct ReadRow {
  const char* name;
  Strings arguments;
  FlowOptions options;
  Strings warnings = {};
};

// Each row's arguments read into its options and warnings. The fields a row is most often
// about are compared on their own too, so that a failure shows which one differs.
void expect_rows_read(const std::vector<ReadRow>& rows) {
  // A new reader for each row keeps warnings and errors of one row out of the next. A failed
  // ASSERT_TRUE leaves this helper and skips its remaining rows, but the test that called it goes
  // on.
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.name);
    InputReader reader(no_environment());
    FlowOptions options;
    ASSERT_TRUE(reader.read_command_line(row.arguments, options)) << reader.error();
    // The origins of the roots take no part in this comparison, so rows need not spell them out.
    EXPECT_EQ(options, row.options);
    EXPECT_EQ(options.roots, row.options.roots);
    EXPECT_EQ(options.incdirs, row.options.incdirs);
    EXPECT_EQ(options.macros, row.options.macros);
    EXPECT_EQ(options.tops, row.options.tops);
    EXPECT_EQ(reader.warnings(), row.warnings);
  }
}

// The exact text of the warning, kept in one place because several rows expect it. It comes once
// per read, however many library options are given.
constexpr const char* library_note =
    "library search (-y, -v, +libext+, +libdir+) is kept but not followed: files found only "
    "through it are not scanned";

TEST(InputReaderTest, CommandLineOptionsInEachSpelling) {
  // Some rows turn on small splits. "+incdir+f++g+" gives f and g, the empty parts being dropped;
  // "C=x=y" is cut at the first "=", leaving the value x=y. After -j the 4 is taken as its
  // argument, but d.sv is not and remains a root. Skipped options with a separate argument, such
  // as -o out, must take it along, or out would show up among the roots.
  const std::vector<ReadRow> rows = {
      {.name = "include directories, in order",
       .arguments = {"+incdir+a+b", "-I", "c", "-Id", "-incdir", "e", "+incdir+f++g+"},
       .options = {.incdirs = {"a", "b", "c", "d", "e", "f", "g"}}},
      {.name = "defines and undefines, in order, values kept as written",
       .arguments = {"+define+A+B=2", "-D", "C=x=y", "-DD=", "-U", "A", "-UE", "-define", "F=1"},
       .options = {.macros = {define("A"), define("B", "2"), define("C", "x=y"), define("D"),
                              undefine("A"), undefine("E"), define("F", "1")}}},
      {.name = "roots in order between skipped options and their arguments",
       .arguments = {"-sv",
                     "a.sv",
                     "--top-module",
                     "top",
                     "-timescale=1ns/1ps",
                     "-g2012",
                     "-Wno-fatal",
                     "b.sv",
                     "-o",
                     "out",
                     "+librescan",
                     "-j",
                     "4",
                     "c.sv",
                     "--Mdir=obj",
                     "-j",
                     "d.sv",
                     "-O3",
                     "+1800-2017ext+sv",
                     "-s",
                     "tb",
                     "--lint-only",
                     "e.sv"},
       .options = {.roots = {"a.sv", "b.sv", "c.sv", "d.sv", "e.sv"}}},
      {.name = "library search is kept, its arguments are no roots, and said once",
       .arguments = {"-y", "lib", "-v", "cells.v", "+libext+.v+.sv", "top.sv", "-y", "lib2",
                     "+libdir+lib3"},
       .options = {.roots = {"top.sv"},
                   .library_dirs = {"lib", "lib2", "lib3"},
                   .library_files = {"cells.v"},
                   .library_extensions = {".v", ".sv"}},
       .warnings = {library_note}},
      {.name = "all branches",
       .arguments = {"--all-branches", "a.sv"},
       .options = {.roots = {"a.sv"}, .all_branches = true}},
      {.name = "the compiler followed, in both spellings, the last one winning",
       .arguments = {"--compiler", "verilator", "a.sv", "--compiler=icarus"},
       .options = {.roots = {"a.sv"}, .compiler = Compiler::Icarus}},
  };
  expect_rows_read(rows);
}

TEST(InputReaderTest, DesignUnitOptionsOnTheCommandLineAndVerilatorsOwnInAList) {
  // The list holds --top and --compiler with values that would change the result if they were read
  // as they are on the command line: top_from_list would appear in tops, and clang would be
  // refused as a compiler.
  TempTree tree{{"tool.f", "a.sv\n--top top_from_list --compiler clang\n-y lib\n"}};
  // In the second row lib stands in both incdirs and library_dirs, and the library warning is
  // still expected. In the first row the same -y gives no include directory and no warning.
  const std::vector<ReadRow> rows = {
      {.name = "tops in order, units, a compiler; library search followed, so not noted",
       .arguments = {"--top", "t1", "-y", "lib", "--units", "a.sv", "--top", "t2", "--compiler",
                     "icarus"},
       .options = {.roots = {"a.sv"},
                   .library_dirs = {"lib"},
                   .compiler = Compiler::Icarus,
                   .units = true,
                   .tops = {"t1", "t2"}}},
      {.name = "in a list --top and --compiler are Verilator's, skipped with their arguments; "
               "Verilator's -y directory stands among its include directories",
       .arguments = {"-f", "tool.f", "--compiler", "verilator"},
       .options = {.roots = {"a.sv"},
                   .incdirs = {"lib"},
                   .library_dirs = {"lib"},
                   .compiler = Compiler::Verilator,
                   .lists = {"tool.f"}},
       .warnings = {library_note}},
  };
  expect_rows_read(rows);
  // One reader is used for two failing calls in turn, so the second message must replace the first
  // and not be added to it.
  InputReader reader(no_environment());
  FlowOptions options;
  EXPECT_FALSE(reader.read_command_line({"--compiler", "gcc", "a.sv"}, options));
  EXPECT_EQ(reader.error(), "'--compiler' needs verilator or icarus");
  EXPECT_FALSE(reader.read_command_line({"a.sv", "--top"}, options));
  EXPECT_EQ(reader.error(), "'--top' needs a unit name");
  // The count includes the option itself: --top takes the next word with it and makes 2, while
  // --units stands alone and makes 1 even though a.sv follows.
  EXPECT_EQ(InputReader::option_words("--top", "t"), 2u);
  EXPECT_EQ(InputReader::option_words("--units", "a.sv"), 1u);
}

// What one compiler reads its own way, wherever --compiler stands on the command line.
TEST(InputReaderTest, EachCompilersOwnReadingOfTheWords) {
  // proj/p.f is read with both -f and -F below, so that the effect of the list's directory can be
  // told from that of $PROJ. The two lines of sub/outer.f name the same list, which is a repeat
  // and not a cycle.
  TempTree tree{{"q.f", "+define+HDR=\"a.vh\" +incdir+a\\b \"x y.sv\"\n"},
                {"proj/p.f", "+incdir+$PROJ/c+d\n"},
                {"sub/outer.f", "-f inner.f\n-c inner.f\n"},
                {"sub/inner.f", "x.sv +incdir+i\n"}};
  // A compiler given late still governs the words before it, as +incdir+a+b in the first row
  // shows, so the choice has to be known before those words are interpreted. With -F $PROJ/p.f the
  // list's +incdir+$PROJ/c+d first becomes proj/c+d and is then joined to the list's directory,
  // giving proj/proj/c+d; with -f it stays proj/c+d. In the Icarus row with nested lists the
  // directory sub applies to finding inner.f but not to its contents, so the root is x.sv and it
  // appears twice.
  const std::vector<ReadRow> rows = {
      {.name = "Verilator: +incdir+ names one directory, '+' and all",
       .arguments = {"+incdir+a+b", "--compiler", "verilator", "+incdir+c+", "-f", "proj/p.f"},
       .options = {.incdirs = {"a+b", "c+", "proj/c+d"},
                   .compiler = Compiler::Verilator,
                   .lists = {"proj/p.f"}}},
      {.name = "Verilator: variables expand in the command line's paths, not in defines",
       .arguments = {"$PROJ/a.sv", "-I$PROJ", "+incdir+${PROJ}/i", "-y", "$(PROJ)/y", "-v",
                     "$PROJ.v", "-D", "V=$PROJ", "-F", "$PROJ/p.f", "--compiler=verilator"},
       .options = {.roots = {"proj/a.sv"},
                   .incdirs = {"proj", "proj/i", "proj/y", "proj/proj/c+d"},
                   .macros = {define("V", "$PROJ")},
                   .library_dirs = {"proj/y"},
                   .library_files = {"proj.v"},
                   .compiler = Compiler::Verilator,
                   .lists = {"proj/p.f"}},
       .warnings = {library_note}},
      {.name = "without a compiler, or for Icarus, the command line's words stay as given",
       .arguments = {"$PROJ/a.sv", "-I$PROJ", "+incdir+a+b", "--compiler", "icarus"},
       .options = {.roots = {"$PROJ/a.sv"},
                   .incdirs = {"$PROJ", "a", "b"},
                   .compiler = Compiler::Icarus}},
      {.name = "Icarus: a list's quotes and backslashes are bytes of the word",
       .arguments = {"--compiler", "icarus", "-f", "q.f"},
       .options = {.roots = {"\"x", "y.sv\""},
                   .incdirs = {"a\\b"},
                   .macros = {define("HDR", "\"a.vh\"")},
                   .compiler = Compiler::Icarus,
                   .lists = {"q.f"}}},
      {.name = "Icarus: a list named in a list, with -f or -c, is found from its directory",
       .arguments = {"--compiler", "icarus", "-f", "sub/outer.f"},
       .options = {.roots = {"x.sv", "x.sv"},
                   .incdirs = {"i", "i"},
                   .compiler = Compiler::Icarus,
                   .lists = {"sub/outer.f", "sub/inner.f", "sub/inner.f"}}},
      {.name = "the same list read without a compiler removes them",
       .arguments = {"-f", "q.f"},
       .options = {.roots = {"x y.sv"},
                   .incdirs = {"ab"},
                   .macros = {define("HDR", "a.vh")},
                   .lists = {"q.f"}}},
  };
  expect_rows_read(rows);
  // In a list, for every compiler and none: variables expand in paths, escaped or not, and a
  // define's value keeps its "$".
  TempTree lists{{"v.f",
                  "+define+SAY=$display -DQ=$NOPE +incdir+$PROJ/i -y ${PROJ}\n"
                  "$(PROJ)/a.sv $EMPTY -v $PROJ/c.v -F $PROJ/n.f\n"},
                 {"proj/n.f", "-I$PROJ"}};
  // The same list must give the same roots, macros and library paths under each compiler; the
  // include directories alone differ. $NOPE is unset but stands in a define, which is not
  // expanded, so reading succeeds.
  for (const char* compiler : {"none", "verilator", "icarus"}) {
    SCOPED_TRACE(compiler);
    Strings arguments = {"-f", "v.f"};
    // "none" is a label of this test for leaving the option out; the reader accepts verilator and
    // icarus as names. The comparison goes through string_view because == on two char pointers
    // would compare addresses.
    if (std::string_view(compiler) != "none")
      arguments.insert(arguments.end(), {"--compiler", compiler});
    // EMPTY has to be set for this list, where $EMPTY stands as a word of its own. It expands to
    // nothing and must not become a root, so proj/a.sv is the sole one.
    InputReader reader(environment_with_empty());
    FlowOptions options;
    ASSERT_TRUE(reader.read_command_line(arguments, options)) << reader.error();
    EXPECT_EQ(options.roots, Strings{"proj/a.sv"});
    // Verilator's -y directory stands among its include directories, in its place.
    EXPECT_EQ(options.incdirs, std::string_view(compiler) == "verilator"
                                   ? (Strings{"proj/i", "proj", "proj/proj"})
                                   : (Strings{"proj/i", "proj/proj"}));
    EXPECT_EQ(options.macros,
              (std::vector<MacroOption>{define("SAY", "$display"), define("Q", "$NOPE")}));
    EXPECT_EQ(options.library_dirs, Strings{"proj"});
    EXPECT_EQ(options.library_files, Strings{"proj/c.v"});
    EXPECT_EQ(options.lists, (Strings{"v.f", "proj/n.f"}));
  }
  // A command-line word has no list and line to point to, so the message quotes the word itself.
  // The second call has the compiler after the bad word and must fail in the same way.
  InputReader reader(no_environment());
  FlowOptions options;
  EXPECT_FALSE(reader.read_command_line({"--compiler", "verilator", "-I$NOPE", "a.sv"}, options));
  EXPECT_EQ(reader.error(), "'-I$NOPE': environment variable NOPE is not set");
  EXPECT_FALSE(reader.read_command_line({"$NOPE.sv", "--compiler", "verilator"}, options));
  EXPECT_EQ(reader.error(), "'$NOPE.sv': environment variable NOPE is not set");
}

// Arguments that must be refused and the complete message expected for them.
struct ErrorRow {
  const char* name;
  Strings arguments;
  std::string error;
};

TEST(InputReaderTest, EachErrorIsOneLineWithFileAndLine) {
  // The files place each mistake on a known line, with comments or blank lines above it so that a
  // wrong count would show. Writing dir.f/x makes dir.f a directory, which can be named as a list
  // but not read as one.
  TempTree tree{
      {"bad_arg.f", "a.sv\n// the next one lacks its directory\n+incdir+x\n  -I"},
      {"bad_define.f", "a.sv\n\n+define+=1"},
      {"nested.f", "a.sv\n-f none.f"},
      {"bad_var.f", "-F nested_var.f"},
      {"nested_var.f", "\n$(NOT_SET)/a.sv"},
      {"a.f", "x.sv\n-F sub/b.f"},
      {"sub/b.f", "y.sv\n\n-F ../a.f"},
      {"self.f", "-f self.f"},
      {"dir.f/x", ""},
  };
  // A missing list is reported where it is named (nested.f:2), but a bad variable where it is
  // written, in the nested list itself. In the first cycle a.f names sub/b.f, which names ../a.f;
  // taken from sub this is sub/../a.f. The reader must recognise it as the a.f already being read
  // although the spelling differs, and the message shows the names as they were reached.
  const std::vector<ErrorRow> rows = {
      {.name = "option without its argument at the end of the command line",
       .arguments = {"a.sv", "-I"},
       .error = "'-I' needs a directory"},
      {.name = "empty plus list",
       .arguments = {"+incdir+"},
       .error = "'+incdir+' needs a directory"},
      {.name = "define without a name",
       .arguments = {"-D=1"},
       .error = "'-D=1' needs a macro name"},
      {.name = "-D without its argument", .arguments = {"-D"}, .error = "'-D' needs NAME[=VALUE]"},
      {.name = "-f without its argument", .arguments = {"-f"}, .error = "'-f' needs a file"},
      {.name = "unknown option on the command line",
       .arguments = {"--strcit", "a.sv"},
       .error = "unknown option '--strcit'"},
      {.name = "missing list on the command line",
       .arguments = {"-f", "none.f"},
       .error = "cannot read file list 'none.f'"},
      {.name = "a directory is no list",
       .arguments = {"-F", "dir.f"},
       .error = "cannot read file list 'dir.f'"},
      {.name = "option without its argument at the end of a list",
       .arguments = {"-f", "bad_arg.f"},
       .error = "bad_arg.f:4: '-I' needs a directory"},
      {.name = "define without a name in a list",
       .arguments = {"-f", "bad_define.f"},
       .error = "bad_define.f:3: '+define+=1' needs a macro name"},
      {.name = "missing nested list, named where it is named",
       .arguments = {"-f", "nested.f"},
       .error = "nested.f:2: cannot read file list 'none.f'"},
      {.name = "unset variable in a nested list",
       .arguments = {"-f", "bad_var.f"},
       .error = "nested_var.f:2: environment variable NOT_SET is not set"},
      {.name = "cycle through a list in another directory",
       .arguments = {"-f", "a.f"},
       .error = "sub/b.f:3: file lists include each other: a.f -> sub/b.f -> sub/../a.f"},
      {.name = "a list that names itself",
       .arguments = {"-f", "self.f"},
       .error = "self.f:1: file lists include each other: self.f -> self.f"},
      {.name = "a compiler of no known name",
       .arguments = {"--compiler", "gcc", "a.sv"},
       .error = "'--compiler' needs verilator or icarus"},
      {.name = "a compiler without its name",
       .arguments = {"a.sv", "--compiler"},
       .error = "'--compiler' needs verilator or icarus"},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own reader, so the message and the flag saying that it came from a list
    // belong to this row alone.
    InputReader reader(no_environment());
    FlowOptions options;
    EXPECT_FALSE(reader.read_command_line(row.arguments, options));
    // The check below searches for ".f:", which occurs when a list name is followed by a line
    // number. A list that is merely quoted, as in 'none.f', has no colon after it and counts as a
    // command-line error.
    EXPECT_EQ(reader.error(), row.error);
    // The errors that come from a list are those written with its name and line.
    EXPECT_EQ(reader.error_in_list(), row.error.find(".f:") != std::string::npos);
  }
}

// In a list, --compiler is Verilator's own option (the C++ compiler it builds with): skipped
// with its argument, which is neither a root nor hdlix's choice.
TEST(InputReaderTest, CompilerInAListIsVerilatorsOption) {
  // Both spellings are followed by a name that is refused after --compiler on the command line, so
  // success shows that the argument was passed over and not checked.
  TempTree tree{{"v.f", "--compiler clang\n-compiler gcc\na.sv\n"}};
  InputReader reader(no_environment());
  FlowOptions options;
  ASSERT_TRUE(reader.read_command_line({"-f", "v.f"}, options)) << reader.error();
  EXPECT_EQ(options.roots, Strings{"a.sv"});
  EXPECT_EQ(options.compiler, Compiler::None);
  // A skipped option that is known gives no warning; the warning is for unknown ones.
  EXPECT_EQ(reader.warnings(), Strings{});
}

TEST(InputReaderTest, UnknownOptionsInAListAreSkippedWithAWarning) {
  // --all-branches is a valid option on the command line but counts as unknown in a list. The b.sv
  // after --frobnicate looks like a source, so it stays a root and is not dropped with the option.
  TempTree tree{{"l.f", "a.sv\n  --frobnicate b.sv\n--all-branches\n+weird+x c.sv"}};
  InputReader reader(no_environment());
  FlowOptions options;
  // An unknown option in a list does not stop the read, whereas on the command line the same kind
  // of word is refused.
  ASSERT_TRUE(reader.read_command_line({"-f", "l.f"}, options)) << reader.error();
  EXPECT_EQ(options.roots, (Strings{"a.sv", "b.sv", "c.sv"}));
  EXPECT_FALSE(options.all_branches);
  EXPECT_EQ(reader.warnings(), (Strings{"l.f:2: unknown option '--frobnicate', skipped",
                                        "l.f:3: unknown option '--all-branches', skipped",
                                        "l.f:4: unknown option '+weird+x', skipped"}));
}

// The word after an option that is not known is read as a source only when it looks like one
// (its extension, or an existing file); otherwise it goes with the option, and the warning
// says so, naming the list and line.
TEST(InputReaderTest, AnUnknownOptionsArgumentIsNeverARoot) {
  // Each line tries a different follower. design_cuname belongs to -cuname, a known option; top.sv
  // has a source extension; "existing" has none but is a file in the tree; lib_cfg is neither.
  // -fiddle is followed by another option, which must keep its own argument, and -last by nothing.
  TempTree tree{{"sim.f",
                 "-cuname design_cuname\n-frob top.sv\n-knob existing\n-twiddle lib_cfg\n"
                 "-fiddle -I inc\n-last"},
                {"existing", ""}};
  InputReader reader(no_environment());
  FlowOptions options;
  ASSERT_TRUE(reader.read_command_line({"-f", "sim.f"}, options)) << reader.error();
  EXPECT_EQ(options.roots, (Strings{"top.sv", "existing"}));
  EXPECT_EQ(options.incdirs, (Strings{"inc"}));
  // -cuname is missing from the warnings because it is known. Among the five unknown options the
  // longer message appears just for -twiddle, the one case where a word was dropped along with the
  // option.
  EXPECT_EQ(reader.warnings(),
            (Strings{"sim.f:2: unknown option '-frob', skipped",
                     "sim.f:3: unknown option '-knob', skipped",
                     // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one message, two lines
                     "sim.f:4: unknown option '-twiddle' skipped with 'lib_cfg' as its argument "
                     "(neither a source's extension nor an existing file)",
                     "sim.f:5: unknown option '-fiddle', skipped",
                     "sim.f:6: unknown option '-last', skipped"}));
}

// Options of the simulators whose argument is the next word take it with them, in a list and
// on the command line alike.
TEST(InputReaderTest, SimulatorOptionsTakeTheirArguments) {
  // A value that was not taken with its option, such as unit or 64, would turn up as a root. The
  // closing a.sv tests the opposite mistake: it would be lost if -dbg claimed an argument. An
  // option that was not known would make the read fail, as this is the command line.
  const Strings arguments = {
      "-cuname",     "unit",        "-snapshot",         "snap", "-Lf",   "lib",
      "-cm_name",    "run",         "--trace-max-width", "64",   "-xlrm", "uniq",
      "-covercells", "-sv12compat", "-licqueue",         "-dbg", "a.sv"};
  InputReader reader(no_environment());
  FlowOptions options;
  ASSERT_TRUE(reader.read_command_line(arguments, options)) << reader.error();
  EXPECT_EQ(options.roots, (Strings{"a.sv"}));
  EXPECT_EQ(reader.warnings(), Strings{});
}

TEST(InputReaderTest, LongOptionsWithAValueWorkOrAreRefused) {
  {
    InputReader reader(no_environment());
    FlowOptions options;
    ASSERT_TRUE(
        reader.read_command_line({"--include-dir=a", "--include-dir", "b", "x.sv"}, options))
        << reader.error();
    EXPECT_EQ(options.incdirs, (Strings{"a", "b"}));
    // option_words counts words and does not judge them: --all-branches=true counts as 1 here,
    // although reading it is refused below. With "=" the value is part of the word, so x.sv is
    // never counted.
    EXPECT_EQ(InputReader::option_words("--include-dir=a", "x.sv"), 1u);
    EXPECT_EQ(InputReader::option_words("--all-branches=true", "x.sv"), 1u);
  }
  // An "=" with nothing after it is refused as well. For --all-branches the "=" itself is the
  // mistake, while for --include-dir it is the empty directory, so the messages differ.
  for (const std::string word : {"--all-branches=true", "--all-branches=", "--include-dir="}) {
    SCOPED_TRACE(word);
    InputReader reader(no_environment());
    FlowOptions options;
    EXPECT_FALSE(reader.read_command_line({word, "x.sv"}, options));
    // The message repeats the word as it was typed, "=" and value included.
    EXPECT_EQ(reader.error(), word == "--include-dir="
                                  ? "'--include-dir=' needs a directory"
                                  : "'" + word + "': --all-branches takes no value");
  }
}

// Each root keeps where it was named, for a message about it; the origins take no part in
// comparing two sets of options.
TEST(InputReaderTest, EachRootKeepsTheListAndLineThatNamedIt) {
  TempTree tree{{"outer.f", "here.sv\n-f sub/inner.f"}, {"sub/inner.f", "\n// none\n  gone.sv"}};
  InputReader reader(no_environment());
  FlowOptions options;
  ASSERT_TRUE(reader.read_command_line({"first.sv", "-f", "outer.f", "last.sv"}, options))
      << reader.error();
  EXPECT_EQ(options.roots, (Strings{"first.sv", "here.sv", "gone.sv", "last.sv"}));
  EXPECT_EQ(options.lists, (Strings{"outer.f", "sub/inner.f"}));
  std::vector<std::pair<std::uint32_t, std::int32_t>> origins;
  for (const RootOrigin& origin : options.root_origins.of)
    origins.emplace_back(origin.list, origin.line);
  EXPECT_EQ(origins,
            (std::vector<std::pair<std::uint32_t, std::int32_t>>{{0, 0}, {1, 1}, {2, 3}, {0, 0}}));
  // Equality must hold with the origins removed; the tables above depend on this, as their
  // expected options do not list any.
  FlowOptions same = options;
  same.root_origins.of.clear();
  EXPECT_EQ(same, options);
}

// Lists nested far deeper than a thread's stack would allow with one call per list, and a
// cycle found at that depth still named whole.
TEST(InputReaderTest, ListsNestToAnyDepth) {
  // Each list names just the next one, l0.f to l19999.f, and the last gives the include directory
  // and the root. This needs a reader that keeps its open lists in a structure of its own rather
  // than on the call stack.
  constexpr int depth = 20000;
  TempTree tree;
  for (int i = 0; i < depth; ++i) {
    tree.write("l" + std::to_string(i) + ".f",
               i + 1 < depth ? "-f l" + std::to_string(i + 1) + ".f" : "+incdir+inc deep.sv");
  }
  {
    InputReader reader(no_environment());
    FlowOptions options;
    // b.sv comes after the lists and must still be the last root, so reading has to return through
    // all the levels to the command line.
    ASSERT_TRUE(reader.read_command_line({"a.sv", "-f", "l0.f", "b.sv"}, options))
        << reader.error();
    EXPECT_EQ(options.roots, (Strings{"a.sv", "deep.sv", "b.sv"}));
    EXPECT_EQ(options.incdirs, (Strings{"inc"}));
    EXPECT_EQ(options.lists.size(), static_cast<std::size_t>(depth));
  }
  // Rewrites the last list to point back two levels: l19999.f now names l19997.f, which closes a
  // cycle of three lists at the bottom of the chain.
  tree.write("l" + std::to_string(depth - 1) + ".f", "-f l" + std::to_string(depth - 3) + ".f");
  InputReader reader(no_environment());
  FlowOptions options;
  EXPECT_FALSE(reader.read_command_line({"-f", "l0.f"}, options));
  const std::string last = "l" + std::to_string(depth - 1) + ".f";
  // The message begins at the list where the cycle starts, not at l0.f, so the thousands of lists
  // leading to it are left out. The position in front is that of the line closing the cycle.
  EXPECT_EQ(reader.error(), last + ":1: file lists include each other: l" +
                                std::to_string(depth - 3) + ".f -> l" + std::to_string(depth - 2) +
                                ".f -> " + last + " -> l" + std::to_string(depth - 3) + ".f");
}

// A list given as a pipe ("-f <(...)", "-f /dev/stdin") is read, not taken as empty.
TEST(InputReaderTest, AListFromAPipeIsRead) {
  TempTree tree;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string text = "+incdir+inc a.sv\n";
  // The text is written before anyone reads, which works because it fits easily into the pipe's
  // buffer. The write end is closed straight after, since a reader sees the end of the data only
  // once no writer is left; otherwise the read below would wait forever.
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  InputReader reader(no_environment());
  FlowOptions options;
  // /dev/fd/N opens a descriptor this process already holds. A pipe has no useful size and its
  // bytes can be read once, so the list must be read through to the end in a single pass.
  const std::string list = "/dev/fd/" + std::to_string(ends[0]);
  // The result is stored first so that the read end is closed even if the assertion below leaves
  // the test.
  const bool read = reader.read_command_line({"-f", list}, options);
  ::close(ends[0]);
  ASSERT_TRUE(read) << reader.error();
  EXPECT_EQ(options.roots, (Strings{"a.sv"}));
  EXPECT_EQ(options.incdirs, (Strings{"inc"}));
  EXPECT_EQ(options.lists, (Strings{list}));
}

// Paths in a -F list, and in anything it names, are taken from the list's directory; paths
// in a -f list from the current directory, even when a -F list names it.
TEST(InputReaderTest, NestedListsTakeRelativePathsFromTheRightDirectory) {
  // The lists mix both kinds of nesting and both kinds of path. plain.f is itself found from the
  // directory of main.f, because a -F list names it, but its contents are taken from the current
  // directory; that is why it writes lists/sub/leaf.f in full.
  TempTree tree{
      {"lists/main.f",
       "// the design\n+incdir+inc -I /abs/inc\nrtl/top.sv\n-F sub/more.f\n-f plain.f\n"
       "-y libdir -v cell.v +libext+.sv\n/abs/x.sv $PROJ/y.sv"},
      {"lists/sub/more.f", "-Ishared b.sv\n-F ../../third.f"},
      {"lists/plain.f", "c.sv +incdir+cwd_inc\n-F lists/sub/leaf.f"},
      {"lists/sub/leaf.f", "leaf.sv"},
      {"third.f", "+incdir+third_inc third.sv"},
  };
  {
    SCOPED_TRACE("-F from the directory above the lists");
    InputReader reader(no_environment());
    FlowOptions options;
    ASSERT_TRUE(reader.read_command_line({"first.sv", "-F", "lists/main.f", "last.sv"}, options))
        << reader.error();
    // The roots of a nested list stand where the list is named, which makes the order depth first.
    // The ".." parts are joined as text and not shortened, so third.sv keeps the prefix
    // lists/sub/../../. $PROJ/y.sv is expanded before it is joined and becomes lists/proj/y.sv,
    // while /abs/x.sv is absolute and stays unchanged.
    EXPECT_EQ(options.roots,
              (Strings{"first.sv", "lists/rtl/top.sv", "lists/sub/b.sv", "lists/sub/../../third.sv",
                       "c.sv", "lists/sub/leaf.sv", "/abs/x.sv", "lists/proj/y.sv", "last.sv"}));
    EXPECT_EQ(options.incdirs, (Strings{"lists/inc", "/abs/inc", "lists/sub/shared",
                                        "lists/sub/../../third_inc", "cwd_inc"}));
    // Library directories and files follow the same rule as other paths. The extension is not a
    // path and gets no prefix.
    EXPECT_EQ(options.library_dirs, (Strings{"lists/libdir"}));
    EXPECT_EQ(options.library_files, (Strings{"lists/cell.v"}));
    EXPECT_EQ(options.library_extensions, (Strings{".sv"}));
    EXPECT_EQ(options.lists, (Strings{"lists/main.f", "lists/sub/more.f", "lists/sub/../../third.f",
                                      "lists/plain.f", "lists/sub/leaf.f"}));
  }
  {
    SCOPED_TRACE("-F from the lists' own directory");
    // From here the same list is named sub/more.f, so its paths begin with sub/ instead of
    // lists/sub/. The prefix comes from the name as given, not from an absolute location.
    std::filesystem::current_path(tree.root() / "lists");
    InputReader reader(no_environment());
    FlowOptions options;
    ASSERT_TRUE(reader.read_command_line({"-F", "sub/more.f"}, options)) << reader.error();
    EXPECT_EQ(options.roots, (Strings{"sub/b.sv", "sub/../../third.sv"}));
    EXPECT_EQ(options.incdirs, (Strings{"sub/shared", "sub/../../third_inc"}));
  }
}

TEST(InputReaderTest, AListReadWithDashLittleFKeepsPathsAsWritten) {
  // The nested list exists beside main.f but not under the current directory, so the first read
  // fails if, and only if, -f leaves the nested name as written.
  TempTree tree{{"lists/main.f", "+incdir+inc rtl/top.sv -F sub/more.f"},
                {"lists/sub/more.f", "b.sv"}};
  InputReader reader(no_environment());
  FlowOptions options;
  // sub/more.f is then a path from the current directory, where there is none.
  EXPECT_FALSE(reader.read_command_line({"-f", "lists/main.f"}, options));
  EXPECT_EQ(reader.error(), "lists/main.f:1: cannot read file list 'sub/more.f'");
  // Now the name can be found from the current directory. It is still a -F list, so its b.sv
  // becomes sub/b.sv, while the paths written in main.f itself stay as they are.
  tree.write("sub/more.f", "b.sv");
  InputReader again(no_environment());
  FlowOptions read;
  ASSERT_TRUE(again.read_command_line({"-f", "lists/main.f"}, read)) << again.error();
  EXPECT_EQ(read.roots, (Strings{"rtl/top.sv", "sub/b.sv"}));
  EXPECT_EQ(read.incdirs, (Strings{"inc"}));
}

TEST(InputReaderTest, OptionWordsTellInputsFromOtherArguments) {
  // words is the number of command-line words that the option occupies, itself included. A 0 means
  // the word is not an option the reader takes, whether it is a source like a.sv or an option like
  // --explain.
  struct Row {
    const char* word;
    const char* next;
    std::size_t words;
  };
  // The next word matters for -j, whose argument is optional: with 4 it makes 2, with a.sv it
  // makes 1, so the source is not lost. Options that the reader merely skips, such as -sv and -o,
  // are counted too.
  const std::vector<Row> rows = {
      {"a.sv", "b.sv", 0},
      {"-I", "x", 2},
      {"-Ix", "a.sv", 1},
      {"--include-dir", "x", 2},
      {"+incdir+x", "a", 1},
      {"-f", "l.f", 2},
      {"-F", "l.f", 2},
      {"-D", "X", 2},
      {"-DX", "a", 1},
      {"-U", "X", 2},
      {"-y", "d", 2},
      {"-v", "f", 2},
      {"+libext+.v", "a", 1},
      {"--all-branches", "a", 1},
      {"-sv", "a", 1},
      {"--top-module", "t", 2},
      {"--top-module=t", "a", 1},
      {"-j", "4", 2},
      {"-j", "a.sv", 1},
      {"--explain", "a", 0},
      {"-o", "f", 2},
  };
  // The call needs no reader and no environment, so a caller can sort its arguments before
  // anything is read.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(InputReader::option_words(row.word, row.next), row.words);
  }
}

}  // namespace
}  // namespace hdlix::flow
