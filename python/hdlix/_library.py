"""Finds the shared object, loads it once and declares the nine functions for ctypes."""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Any, List, Optional

ENVIRONMENT_VARIABLE = "HDLIX_LIBRARY"
SONAME = "vuzidudi.ro.1"


class _Context(ctypes.Structure):
    """The opaque context; only pointers to it ever exist on this side."""


Handle = ctypes.POINTER(_Context)

_lock = threading.Lock()
_loaded: Optional[ctypes.CDLL] = None
_loaded_path: Optional[str] = None


def _package_dir() -> str:
    return os.path.dirname(os.path.abspath(__file__))


def _installed_candidate() -> Optional[str]:
    """The path that `cmake --install` recorded beside the package, if it installed it."""
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return None
    return os.path.normpath(os.path.join(_package_dir(), str(_installed.LIBRARY)))


def candidates() -> List[str]:
    """Where the library is looked for, in order.

    HDLIX_LIBRARY, when set, is the only candidate: a path given on purpose must not be
    silently replaced by another copy. Otherwise: the package's own directory, the prefix
    that `cmake --install` put the package into, the interpreter's prefix, CMake's default
    prefix, and last the dynamic loader's own search (LD_LIBRARY_PATH, ld.so.cache).
    """
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        return [named]
    found = [os.path.join(_package_dir(), SONAME)]
    installed = _installed_candidate()
    if installed is not None:
        found.append(installed)
    for prefix in (sys.prefix, "/usr/local"):
        found.append(os.path.join(prefix, "lib", SONAME))
    found.append(SONAME)
    return found


def _declare(lib: ctypes.CDLL) -> None:
    """Declares the nine functions; AttributeError names the first one lib lacks."""
    c_int, c_char_p, c_double = ctypes.c_int, ctypes.c_char_p, ctypes.c_double
    signatures: dict[str, tuple[Any, list[Any]]] = {
        "hdlix_create": (Handle, []),
        "hdlix_destroy": (None, [Handle]),
        "hdlix_add_incdir": (c_int, [Handle, c_char_p]),
        "hdlix_add_root_file": (c_int, [Handle, c_char_p]),
        "hdlix_build": (c_int, [Handle]),
        # c_char_p copies the text into bytes at once, before the library can reuse it.
        "hdlix_get_json": (c_char_p, [Handle]),
        "hdlix_load_json": (c_int, [Handle, c_char_p]),
        "hdlix_check_up_to_date": (c_int, [Handle, c_double]),
        "hdlix_get_error": (c_char_p, [Handle]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


def load() -> ctypes.CDLL:
    """Returns the loaded library, loading it on first use; OSError names what was tried."""
    global _loaded, _loaded_path
    with _lock:
        if _loaded is not None:
            return _loaded
        tried = []
        for path in candidates():
            # A bare name goes to the loader's search; a path must exist to be worth a dlopen.
            if os.sep in path and not os.path.exists(path):
                tried.append(f"{path}: no such file")
                continue
            try:
                lib = ctypes.CDLL(path)
            except OSError as error:
                tried.append(str(error))
                continue
            try:
                _declare(lib)
            except AttributeError as error:
                # Another library at that path: it must not stand in for this one.
                tried.append(f"{path}: not the hdlix library ({error})")
                continue
            _loaded, _loaded_path = lib, path
            return lib
        hint = f"set {ENVIRONMENT_VARIABLE} to the path of {SONAME}"
        raise OSError(f"cannot load the hdlix library ({hint}); tried: " + "; ".join(tried))


def library_path() -> str:
    """The path (or bare name) the library was loaded from, loading it if needed."""
    load()
    assert _loaded_path is not None
    return _loaded_path
