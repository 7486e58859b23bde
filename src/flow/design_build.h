#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "flow/design_units.h"
#include "flow/flow_options.h"

namespace hdlix {
class Context;
struct SearchWatch;
}  // namespace hdlix

namespace hdlix::flow {

// A build that reads design units besides includes: each file's units come from the same scan
// as its includes. A unit used and declared by no source is searched for as the compilers do
// (-y directories with the library extensions, -v files, and with Verilator its include
// directories), and a file found joins the sources and is built like a root; with top units
// named, only the sources they need, through instances, package references and includes, stay.
// The context ends holding the build of exactly the sources kept, so that every view of it
// (depfile, list, kept state) names the files found and leaves out the files dropped.
class DesignBuild {
 public:
  // Builds options on a fresh context, watched by watch when it is not null: the library
  // directories searched join its directories, so that a module file created or removed there
  // rebuilds. False with error set, from the build (a file that cannot be opened) or for a top
  // that no source declares.
  bool run(const FlowOptions& options, Context& context, SearchWatch* watch);

  // The sources in an order a compiler accepts: a file that declares a package comes before
  // every file that uses it, otherwise the sources keep their order. False with error naming
  // the files of a cycle and the packages that make it.
  bool order(std::vector<std::string>& out);

  // Whether the sources that tops leave out are recorded too, unreached from the roots: for a
  // kept document, which must see an edit of any of them.
  bool record_dropped = false;

  // The sources: the roots given, then the -v files and the files that library search found,
  // trimmed to what the tops need.
  std::vector<std::string> sources;
  // The sources that library search found, in the order found.
  std::vector<std::string> found;
  // Every scanned file's units, by path.
  std::unordered_map<std::string, FileUnits> units;
  // The files of the last build read as empty, which is how a build reads a directory: the few
  // a caller looks at again to refuse one.
  std::vector<std::string> read_empty;
  std::string error;

 private:
  // Per source: the units of the file and of everything it includes.
  struct SourceUnits {
    std::vector<std::string> declared;
    std::vector<std::string> packages_declared;
    std::vector<std::string> packages;
    std::vector<std::string> references;
  };
  void collect(const Context& context);
  // Searches the library for every name used and declared nowhere; true when a file was found.
  bool search_library(const FlowOptions& options, SearchWatch* watch);
  // False with error for a top declared nowhere; otherwise trims sources to what tops need.
  bool keep_needed(const std::vector<std::string>& tops);

  std::vector<SourceUnits> source_units;
  // The source that declares a name first, by the sources' order.
  std::unordered_map<std::string, std::size_t> declared_by;
  std::vector<std::string> searched_dirs;
  // Names searched for in the library already, found or not: the directories do not change
  // while one run goes on.
  std::unordered_set<std::string> tried;
};

// The extensions library search tries after a unit's name, for options' compiler: its own
// defaults, then the +libext+ ones.
std::vector<std::string> library_extensions(const FlowOptions& options);

}  // namespace hdlix::flow
