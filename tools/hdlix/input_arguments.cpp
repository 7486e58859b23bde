#include "hdlix/input_arguments.h"

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string_view>

#include "flow/input_reader.h"

namespace hdlix::cli {
namespace {

// The subcommand's own option that word names, or null. Inputs are never its own.
const CLI::Option* own_option(const CLI::App& command, std::string_view word) {
  std::string name;
  bool long_name = false;
  if (word.starts_with("--")) {
    name = std::string(word.substr(2, word.find('=') - 2));
    long_name = true;
  } else if (word.size() >= 2 && word[0] == '-') {
    name = std::string(word.substr(1, 1));
  } else {
    return nullptr;
  }
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_group() == inputs_group || !option->nonpositional()) continue;
    if (long_name ? option->check_lname(name) : option->check_sname(name)) {
      // "-xVALUE" only for an option that takes a value: "-quiet" is no -q.
      if (!long_name && word.size() > 2 && option->get_items_expected_min() == 0) return nullptr;
      return option;
    }
  }
  return nullptr;
}

}  // namespace

PartedArguments part_arguments(const CLI::App& command, const std::vector<std::string>& arguments) {
  std::size_t positionals = 0;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_group() != inputs_group && option->get_positional() &&
        !option->nonpositional()) {
      ++positionals;
    }
  }
  PartedArguments parted;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    std::string_view next;
    if (i + 1 < arguments.size()) next = arguments[i + 1];
    if (const CLI::Option* option = own_option(command, word)) {
      parted.own.push_back(word);
      // "--name=value" and "-xVALUE" carry their value; otherwise it is the next word.
      const bool joined =
          word.starts_with("--") ? word.find('=') != std::string::npos : word.size() > 2;
      if (option->get_items_expected_min() > 0 && !joined && i + 1 < arguments.size()) {
        parted.own.push_back(arguments[++i]);
      }
      continue;
    }
    const std::size_t words = flow::InputReader::option_words(word, next);
    // CLI11 would read "-fFILE" or "-F=FILE" as the Inputs group's -f or -F, which only shows
    // in the help, and so drop the list unseen: the inputs reader refuses it instead.
    const bool joined_list =
        words == 0 && word.size() > 2 && (word.starts_with("-f") || word.starts_with("-F"));
    // An option that neither knows is CLI11's to refuse, as a mistyped one of its own.
    const bool unknown_option = !joined_list && words == 0 && word.size() > 1 && word[0] == '-';
    const bool own_positional =
        words == 0 && positionals > 0 && !word.starts_with('-') && !word.starts_with('+');
    if (unknown_option || own_positional) {
      parted.own.push_back(word);
      if (own_positional) --positionals;
      continue;
    }
    parted.inputs.push_back(word);
    if (words == 2 && i + 1 < arguments.size()) parted.inputs.push_back(arguments[++i]);
  }
  return parted;
}

}  // namespace hdlix::cli
