"""Include dependencies of Verilog and SystemVerilog sources, through the hdlix library.

    import hdlix
    with hdlix.Context(include_dirs=["include"], roots=["rtl/top.sv"]) as ctx:
        ctx.build()
        saved = ctx.json_bytes()

The shared object is looked for, in order: the path in the environment variable HDLIX_LIBRARY,
the package's own directory, the prefix that `cmake --install` put the package into, and the
usual library directories (see hdlix.library_path()).
"""

from ._context import Context, HdlixError, scan
from ._library import library_path

__version__ = "1.0.0"

__all__ = ["Context", "HdlixError", "scan", "library_path", "__version__"]
