#pragma once

// A build whose document keeps its state, as the flow tests make and decide on it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/context.h"
#include "build/search_watch.h"
#include "flow/build_state.h"
#include "flow/directory_watch.h"
#include "flow/flow_options.h"
#include "flow/update_decision.h"
#include "support/temp_tree.h"

namespace hdlix::flow::built {

constexpr std::int64_t base = 1600000000;
// Builds in these tests start long after every file was dated.
constexpr timespec started_late{base + 1000, 500};

struct Built {
  Context context;
  SearchWatch watch;
  std::string library_document;
  std::string document;
  BuildState state;
};

inline void build(Built& run, const FlowOptions& options, timespec started = started_late) {
  set_up_context(options, run.context);
  run.context.options.search_watch = &run.watch;
  ASSERT_EQ(run.context.build(), 0) << run.context.error;
  run.library_document = run.context.get_json();
  run.state = capture_build_state(options, run.watch, started);
  run.document = write_document_with_state(run.library_document, run.state);
}

// The verdict on document under options, as a later call that loads it would give.
inline Verdict decide(const std::string& document, const FlowOptions& options,
                      std::optional<double> reference = std::nullopt) {
  Context loaded;
  const Verdict verdict = decide_update(document, options, reference, Records::Loaded, loaded);
  EXPECT_FALSE(verdict.unreadable);
  return verdict;
}

inline FlowOptions options_of(std::vector<std::string> roots, std::vector<std::string> incdirs = {},
                              std::vector<MacroOption> macros = {}) {
  FlowOptions options;
  options.roots = std::move(roots);
  options.incdirs = std::move(incdirs);
  options.macros = std::move(macros);
  return options;
}

// Every directory of the tree dated long ago, as a tree that nobody is editing looks.
inline void settle(testing::TempTree& tree) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    if (entry.is_directory() && !entry.is_symlink()) {
      tree.set_mtime(std::filesystem::relative(entry.path(), tree.root()).string(), base);
    }
  }
  tree.set_mtime(".", base);
}

}  // namespace hdlix::flow::built
