"""Context, HdlixError and scan over the library's nine C functions."""

from __future__ import annotations

import datetime
import json
import math
import os
import threading
from collections.abc import Mapping
from types import TracebackType
from typing import Any, Callable, Dict, Iterable, List, Optional, Type, Union

from . import _library

#: A path as the package takes it: str (encoded as os.fsencode does), bytes, or os.PathLike.
StrOrBytesPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# The library's text is bytes. Decoding this way maps every byte to one character and back,
# so names that are not UTF-8 survive a trip through str.
_ENCODING = "utf-8"
_ERRORS = "surrogateescape"


class HdlixError(Exception):
    """A call of the library failed.

    `message` is the library's error text as str, `message_bytes` the same bytes exactly.
    """

    def __init__(self, message_bytes: bytes) -> None:
        self.message_bytes = message_bytes
        self.message = message_bytes.decode(_ENCODING, _ERRORS)
        super().__init__(self.message)


def _path_bytes(path: StrOrBytesPath) -> bytes:
    """The bytes of a str, bytes or os.PathLike path, exactly as the library should see them."""
    value = os.fspath(path)
    if isinstance(value, str):
        value = os.fsencode(value)
    if b"\0" in value:
        raise ValueError(f"embedded null byte in path {path!r}")
    return value


def _path_list(paths: Iterable[StrOrBytesPath], what: str) -> List[bytes]:
    # A lone path is iterable too (by character), which would add one entry per letter.
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be a list of paths, not a single path: {paths!r}")
    return [_path_bytes(path) for path in paths]


def _seconds(reference_time: Union[float, datetime.datetime]) -> float:
    if isinstance(reference_time, datetime.datetime):
        # A naive datetime means local time, as everywhere in Python.
        return reference_time.timestamp()
    if not isinstance(reference_time, (int, float)) or isinstance(reference_time, bool):
        raise TypeError(
            f"reference_time must be seconds since the epoch or a datetime, not {reference_time!r}"
        )
    seconds = float(reference_time)
    # Every comparison with NaN is false, so "no file is newer" would hold whatever was edited.
    if not math.isfinite(seconds):
        raise ValueError(f"reference_time must be a finite number of seconds, not {seconds!r}")
    return seconds


class Context:
    """A library context: include directories, root files and a dependency database.

    Use it in a `with` block, or call close(); the handle is released either way. Paths may be
    str, bytes or os.PathLike; bytes reach the library unchanged, str is encoded as os.fsencode
    does.

    A context may be shared between threads: its calls run one at a time, and close() waits
    for a call running in another thread (ctypes lets other threads run meanwhile) instead of
    releasing the handle under it.
    """

    _handle: Optional[Any] = None

    def __init__(self, include_dirs: Iterable[StrOrBytesPath] = (),
                 roots: Iterable[StrOrBytesPath] = ()) -> None:
        self._lock = threading.Lock()
        self._lib = _library.load()
        include_dir_list = _path_list(include_dirs, "include_dirs")
        root_list = _path_list(roots, "roots")
        self._handle = self._lib.hdlix_create()
        if not self._handle:
            self._handle = None
            raise MemoryError("hdlix_create failed")
        for directory in include_dir_list:
            self._add(self._lib.hdlix_add_incdir, directory)
        for root in root_list:
            self._add(self._lib.hdlix_add_root_file, root)

    def __enter__(self) -> "Context":
        with self._lock:
            self._live()
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]],
                 exc_value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<hdlix.Context {'closed' if self.closed else 'open'}>"

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Releases the handle, after any call running in another thread has returned.
        Closing twice is harmless."""
        lock = getattr(self, "_lock", None)
        if lock is None:  # __init__ failed before there was anything to release
            return
        with lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                self._lib.hdlix_destroy(handle)

    def _live(self) -> Any:
        """The handle; the caller holds the lock."""
        if self._handle is None:
            raise ValueError("operation on a closed hdlix.Context")
        return self._handle

    def add_include_dir(self, path: StrOrBytesPath) -> None:
        """Appends an include directory; they are searched in the order added."""
        self._add(self._lib.hdlix_add_incdir, _path_bytes(path))

    def add_root_file(self, path: StrOrBytesPath) -> None:
        """Appends a root source file; roots are built in the order added."""
        self._add(self._lib.hdlix_add_root_file, _path_bytes(path))

    def _add(self, function: Callable[..., int], path_bytes: bytes) -> None:
        # With a live handle and a non-null string, only exhausted memory fails.
        with self._lock:
            if function(self._live(), path_bytes) != 0:
                raise MemoryError(f"{getattr(function, '__name__', 'hdlix_add')} failed")

    def build(self) -> None:
        """Builds the dependency database; raises HdlixError when a file cannot be opened."""
        with self._lock:
            if self._lib.hdlix_build(self._live()) != 0:
                raise self._failure("hdlix_build")

    def json_bytes(self) -> bytes:
        """The database as the library writes it: one line of JSON, byte for byte."""
        with self._lock:
            text: Optional[bytes] = self._lib.hdlix_get_json(self._live())
        if text is None:
            raise MemoryError("hdlix_get_json failed")
        return text

    def json_text(self) -> str:
        """json_bytes() as str; bytes that are not UTF-8 become lone surrogates."""
        return self.json_bytes().decode(_ENCODING, _ERRORS)

    def document(self) -> Dict[str, Any]:
        """The database parsed into a dict: {"root_files": [...], "file_info": {...}}."""
        parsed: Dict[str, Any] = json.loads(self.json_text())
        return parsed

    def load_json(self, document: Union[bytes, str, Mapping[str, Any]]) -> None:
        """Replaces the database with a saved one: bytes, str, or a dict from document().

        Raises HdlixError when the library rejects the text.
        """
        if isinstance(document, Mapping):
            # Surrogates go out as the raw bytes they stand for, not as \\udcXX escapes.
            document = json.dumps(document, ensure_ascii=False)
        if isinstance(document, str):
            document = document.encode(_ENCODING, _ERRORS)
        if not isinstance(document, bytes):
            raise TypeError(f"load_json takes bytes, str or a dict, not {type(document).__name__}")
        if b"\0" in document:
            raise ValueError("embedded null byte in the JSON text")
        with self._lock:
            if self._lib.hdlix_load_json(self._live(), document) != 0:
                raise self._failure("hdlix_load_json")

    def is_up_to_date(self, reference_time: Union[float, datetime.datetime]) -> bool:
        """True when the roots match the database and no recorded file is missing or newer
        than reference_time (seconds since the epoch, or a datetime; NaN and infinities raise
        ValueError)."""
        seconds = _seconds(reference_time)
        with self._lock:
            return bool(self._lib.hdlix_check_up_to_date(self._live(), seconds) == 1)

    @property
    def error(self) -> Optional[str]:
        """The library's last error message, or None."""
        with self._lock:
            message: Optional[bytes] = self._lib.hdlix_get_error(self._live())
        return None if message is None else message.decode(_ENCODING, _ERRORS)

    def _failure(self, function: str) -> HdlixError:
        """The error of the call that just failed; the caller holds the lock."""
        message: Optional[bytes] = self._lib.hdlix_get_error(self._handle)
        return HdlixError(message if message is not None else f"{function} failed".encode())


def scan(roots: Iterable[StrOrBytesPath],
         include_dirs: Iterable[StrOrBytesPath] = ()) -> Dict[str, Any]:
    """Builds the dependency database of roots in one call and returns it as a dict."""
    with Context(include_dirs=include_dirs, roots=roots) as context:
        context.build()
        return context.document()
