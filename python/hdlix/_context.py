"""Context, HdlixError and scan over the library's nine C functions."""

import datetime
import json
import os
from collections.abc import Mapping

from . import _library

# The library's text is bytes. Decoding this way maps every byte to one character and back,
# so names that are not UTF-8 survive a trip through str.
_ENCODING = "utf-8"
_ERRORS = "surrogateescape"


class HdlixError(Exception):
    """A call of the library failed.

    `message` is the library's error text as str, `message_bytes` the same bytes exactly.
    """

    def __init__(self, message_bytes):
        self.message_bytes = message_bytes
        self.message = message_bytes.decode(_ENCODING, _ERRORS)
        super().__init__(self.message)


def _path_bytes(path):
    """The bytes of a str, bytes or os.PathLike path, exactly as the library should see them."""
    value = os.fspath(path)
    if isinstance(value, str):
        value = os.fsencode(value)
    if b"\0" in value:
        raise ValueError(f"embedded null byte in path {path!r}")
    return value


def _path_list(paths, what):
    # A lone path is iterable too (by character), which would add one entry per letter.
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be a list of paths, not a single path: {paths!r}")
    return [_path_bytes(path) for path in paths]


def _seconds(reference_time):
    if isinstance(reference_time, datetime.datetime):
        # A naive datetime means local time, as everywhere in Python.
        return reference_time.timestamp()
    if isinstance(reference_time, (int, float)) and not isinstance(reference_time, bool):
        return float(reference_time)
    raise TypeError(
        f"reference_time must be seconds since the epoch or a datetime, not {reference_time!r}"
    )


class Context:
    """A library context: include directories, root files and a dependency database.

    Use it in a `with` block, or call close(); the handle is released either way. Paths may be
    str, bytes or os.PathLike; bytes reach the library unchanged, str is encoded as os.fsencode
    does.
    """

    def __init__(self, include_dirs=(), roots=()):
        self._lib = _library.load()
        include_dirs = _path_list(include_dirs, "include_dirs")
        roots = _path_list(roots, "roots")
        self._handle = self._lib.hdlix_create()
        if not self._handle:
            raise MemoryError("hdlix_create failed")
        for directory in include_dirs:
            self._add(self._lib.hdlix_add_incdir, directory)
        for root in roots:
            self._add(self._lib.hdlix_add_root_file, root)

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        self.close()

    def __repr__(self):
        return f"<hdlix.Context {'closed' if self.closed else 'open'}>"

    @property
    def closed(self):
        return getattr(self, "_handle", None) is None

    def close(self):
        """Releases the handle. Closing twice is harmless."""
        handle = getattr(self, "_handle", None)
        if handle is not None:
            self._handle = None
            self._lib.hdlix_destroy(handle)

    def _live(self):
        if self._handle is None:
            raise ValueError("operation on a closed hdlix.Context")
        return self._handle

    def add_include_dir(self, path):
        """Appends an include directory; they are searched in the order added."""
        self._add(self._lib.hdlix_add_incdir, _path_bytes(path))

    def add_root_file(self, path):
        """Appends a root source file; roots are built in the order added."""
        self._add(self._lib.hdlix_add_root_file, _path_bytes(path))

    def _add(self, function, path_bytes):
        # With a live handle and a non-null string, only exhausted memory fails.
        if function(self._live(), path_bytes) != 0:
            raise MemoryError(f"{function.__name__} failed")

    def build(self):
        """Builds the dependency database; raises HdlixError when a file cannot be opened."""
        if self._lib.hdlix_build(self._live()) != 0:
            raise self._failure("hdlix_build")

    def json_bytes(self):
        """The database as the library writes it: one line of JSON, byte for byte."""
        text = self._lib.hdlix_get_json(self._live())
        if text is None:
            raise MemoryError("hdlix_get_json failed")
        return text

    def json_text(self):
        """json_bytes() as str; bytes that are not UTF-8 become lone surrogates."""
        return self.json_bytes().decode(_ENCODING, _ERRORS)

    def document(self):
        """The database parsed into a dict: {"root_files": [...], "file_info": {...}}."""
        return json.loads(self.json_text())

    def load_json(self, document):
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
        if self._lib.hdlix_load_json(self._live(), document) != 0:
            raise self._failure("hdlix_load_json")

    def is_up_to_date(self, reference_time):
        """True when the roots match the database and no recorded file is missing or newer
        than reference_time (seconds since the epoch, or a datetime)."""
        return self._lib.hdlix_check_up_to_date(self._live(), _seconds(reference_time)) == 1

    @property
    def error(self):
        """The library's last error message, or None."""
        message = self._lib.hdlix_get_error(self._live())
        return None if message is None else message.decode(_ENCODING, _ERRORS)

    def _failure(self, function):
        message = self._lib.hdlix_get_error(self._handle)
        return HdlixError(message if message is not None else f"{function} failed".encode())


def scan(roots, include_dirs=()):
    """Builds the dependency database of roots in one call and returns it as a dict."""
    with Context(include_dirs=include_dirs, roots=roots) as context:
        context.build()
        return context.document()
