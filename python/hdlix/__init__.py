"""Include dependencies of Verilog and SystemVerilog sources, through the hdlix library.

    import hdlix
    with hdlix.Context(include_dirs=["include"], roots=["rtl/top.sv"]) as ctx:
        ctx.build()
        saved = ctx.json_bytes()

The shared object is looked for, in order: the path in the environment variable HDLIX_LIBRARY,
the package's own directory, the prefix that `cmake --install` put the package into, and the
usual library directories (see hdlix.library_path()).

dependencies(), update(), check(), write_depfile() and order() run the hdlix command, for what
lies beyond the library: file lists, predefined macros, all branches, unresolved includes,
depfiles, the kept up-to-date decision, and design units (tops=, library search, compile order)
(see hdlix.command_path()).
"""

from ._command import (CheckResult, Dependencies, Unresolved, UpdateResult, check, command_path,
                       dependencies, order, update, write_depfile)
from ._context import Context, HdlixError, scan
from ._library import library_path

__version__ = "1.0.0"

__all__ = ["Context", "HdlixError", "scan", "library_path", "dependencies", "update", "check",
           "write_depfile", "order", "command_path", "Dependencies", "UpdateResult", "CheckResult",
           "Unresolved", "__version__"]
