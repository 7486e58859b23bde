#pragma once

#include <optional>
#include <string>
#include <vector>

#include "flow/flow_options.h"

namespace hdlix::cli {

// The exit statuses that every subcommand documents in its help.
constexpr int exit_success = 0;  // done, or up to date
constexpr int exit_not_up_to_date = 1;
constexpr int exit_failure = 1;  // with one line on stderr; shares its status with the above
constexpr int exit_bad_usage = 2;

// What every subcommand that builds or checks needs: the roots, include directories, macros
// and settings that the command line and its file lists give.
using Inputs = flow::FlowOptions;

struct ScanOptions {
  Inputs inputs;
  std::optional<std::string> output;  // standard output when empty or "-"
  bool strict = false;                // an include that resolves nowhere fails the call
};

struct CheckOptions {
  std::string db;
  Inputs inputs;
  std::optional<double> since;
  std::optional<std::string> newer_than;
  bool quiet = false;
  bool explain = false;  // say why the document is not up to date
  bool strict = false;
  bool json = false;  // answer in one line of JSON instead of the sentence for people
};

struct UpdateOptions {
  std::string db;
  Inputs inputs;
  std::optional<std::string> depfile;
  std::string target;  // given exactly when depfile is
  // Touched only when it is missing or a rebuild changed the set of files the build reads,
  // so that a rule run on every build with restat starts its dependents only then.
  std::optional<std::string> stamp;
  bool quiet = false;
  bool explain = false;
  bool strict = false;
  bool json = false;  // answer in one line of JSON instead of the lines for people
};

enum class DepsFormat { Make, List, Json, Tree, Dot };

struct DepsOptions {
  Inputs inputs;
  DepsFormat format = DepsFormat::List;
  std::string target;        // the Make rule's target
  bool empty_rules = false;  // Make: an empty rule per header
  bool null_terminated = false;
  std::optional<std::string> output;
  bool strict = false;
};

enum class OrderFormat { List, Make, Json, FileList };

struct OrderOptions {
  Inputs inputs;
  OrderFormat format = OrderFormat::List;
  std::string target;  // the Make rule's target
  std::optional<std::string> output;
  bool strict = false;
};

// Each runs one subcommand whose arguments have been checked and returns its exit status.
// Failures are reported on stderr as one line starting with "hdlix: ".
int run_scan(const ScanOptions& options);
int run_check(const CheckOptions& options);
int run_update(const UpdateOptions& options);
int run_deps(const DepsOptions& options);
int run_order(const OrderOptions& options);

// Writes "hdlix: " and message as one line on stderr.
void report_error(const std::string& message);

}  // namespace hdlix::cli
