#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/scanner.h"

namespace hdlix::flow {

// The kinds of design unit a compiler looks up by name across files: a module instance, an
// interface port, a bind target or a `pkg::` scope names one of these, never a class or a
// function, which must be visible where they are used.
enum class UnitKind : std::int32_t { Module, Interface, Program, Package, Primitive, Checker };

struct DeclaredUnit {
  std::string name;
  UnitKind kind = UnitKind::Module;

  friend bool operator==(const DeclaredUnit&, const DeclaredUnit&) = default;
};

// The design units one file declares and the names it uses where a unit may stand, read from
// its active code only: the same conditionals and defines as its includes decide, comments
// and strings are skipped. Each list holds a name once, in the order first met.
struct FileUnits {
  std::vector<DeclaredUnit> declared;
  // Names in front of "::" (import pkg::*, pkg::name): packages, or classes, which no file
  // declares as a unit and which resolve to nothing.
  std::vector<std::string> packages;
  // Names standing where a module, interface, program or primitive is instantiated, an
  // interface port's type, a bind target, or a parameterised type: "name #", "name ident",
  // "name.modport ident". A user type in a declaration reads the same; it resolves to no unit.
  std::vector<std::string> instances;
  // The same two read from the bodies of the file's active `define lines: a macro may
  // instantiate where it is used, which only expanding could tell, so they count wherever the
  // macro is visible, in this file and in every file that includes it.
  std::vector<std::string> macro_packages;
  std::vector<std::string> macro_instances;

  friend bool operator==(const FileUnits&, const FileUnits&) = default;
};

// Reads the units of the code in text that spans marks as active, as a scan of text marked
// them (a span never ends inside a name). Never fails; text that is no Verilog gives whatever
// names fit the patterns.
FileUnits extract_units(std::string_view text, const CodeSpans& spans);

}  // namespace hdlix::flow
