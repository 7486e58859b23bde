#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace hdlix::cli {

// The group of the input options in a subcommand's help. CLI11 only shows them: their words
// never reach it, because it can parse neither +incdir+DIR nor -DNAME nor a file list.
inline constexpr const char* inputs_group = "Inputs";

// The arguments after a subcommand's name, parted between CLI11 and the inputs reader.
struct PartedArguments {
  std::vector<std::string> own;     // the subcommand's own options and positionals, for CLI11
  std::vector<std::string> inputs;  // for flow::InputReader, in the order given
};

// Gives CLI11 every option that command itself defines outside inputs_group (with its value
// where it takes one), options that neither it nor the inputs reader knows (for CLI11 to
// refuse), and as many leading positionals as command defines outside that group (the DB of
// check and update); everything else is an input: input options with their arguments, and the
// roots.
PartedArguments part_arguments(const CLI::App& command, const std::vector<std::string>& arguments);

}  // namespace hdlix::cli
