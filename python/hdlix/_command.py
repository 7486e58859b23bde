"""What the command line does beyond the library's nine functions, for Python flows: file lists,
predefined macros, all branches, unresolved includes, depfiles and the kept up-to-date decision.

Each function runs the `hdlix` command and reads its JSON answer (`--format json`), so that every
rule lives once, in the command line's C++; nothing here decides anything itself, and nothing
reads the sentences the command prints for people.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from dataclasses import dataclass, field
from typing import Any, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

from ._context import HdlixError, StrOrBytesPath, _path_bytes, _path_list

ENVIRONMENT_VARIABLE = "HDLIX_COMMAND"

# Defines: {"NAME": "VALUE" or None} or ["NAME", "NAME=VALUE", ...].
Defines = Union[Mapping[str, Optional[str]], Iterable[str]]

def _decode(data: bytes) -> str:
    return data.decode("utf-8", "surrogateescape")


def _command_candidates() -> List[str]:
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        return [named]
    package = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(package, "bin", "hdlix")]
    try:
        from . import _installed  # type: ignore[attr-defined]

        recorded = str(getattr(_installed, "COMMAND", ""))
        if recorded:
            found.append(os.path.normpath(os.path.join(package, recorded)))
    except ImportError:
        pass
    on_path = shutil.which("hdlix")
    if on_path:
        found.append(on_path)
    return found


def command_path() -> str:
    """The hdlix command these functions run: the path in HDLIX_COMMAND if that is set, else
    the one the wheel or `cmake --install` put beside the package, else `hdlix` on PATH."""
    candidates = _command_candidates()
    for candidate in candidates:
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            # Absolute, since the command may run in another directory (cwd).
            return os.path.abspath(candidate)
    raise OSError(f"cannot find the hdlix command (set {ENVIRONMENT_VARIABLE} to its path); "
                  "tried: " + ", ".join(candidates))


@dataclass(frozen=True)
class Unresolved:
    """An include that no include directory held: the including file and the name written."""

    file: str
    include: str


@dataclass(frozen=True)
class Dependencies:
    """What dependencies() found: the library's document and the includes left unresolved."""

    document: Dict[str, Any]
    unresolved: List[Unresolved]

    @property
    def files(self) -> List[str]:
        """Every recorded file: the roots and everything they include."""
        return sorted(self.document["file_info"])


@dataclass(frozen=True)
class UpdateResult:
    """What update() did: rebuilt or not, and why (None when up to date); with a stamp,
    whether it was touched."""

    rebuilt: bool
    reason: Optional[str]
    unresolved: List[Unresolved] = field(default_factory=list)
    stamp_touched: bool = False


@dataclass(frozen=True)
class CheckResult:
    """What check() answered: up to date or not, and why not (None when up to date)."""

    up_to_date: bool
    reason: Optional[str]


def _define_args(defines: Optional[Defines]) -> List[bytes]:
    if defines is None:
        return []
    if isinstance(defines, (str, bytes)):
        raise TypeError(f"defines must be a mapping or a list, not a single string: {defines!r}")
    items: List[str] = []
    if isinstance(defines, Mapping):
        for name, value in defines.items():
            items.append(name if value is None else f"{name}={value}")
    else:
        items = list(defines)
    args: List[bytes] = []
    for item in items:
        args += [b"-D", os.fsencode(item)]
    return args


def _input_args(roots: Iterable[StrOrBytesPath], include_dirs: Iterable[StrOrBytesPath],
                defines: Optional[Defines], undefines: Iterable[str],
                file_lists: Iterable[StrOrBytesPath], all_branches: bool,
                strict: bool,
                compiler: Optional[str] = None) -> Tuple[List[bytes], List[bytes]]:
    """(options, roots): the command line's arguments for these inputs."""
    options: List[bytes] = []
    for directory in _path_list(include_dirs, "include_dirs"):
        options += [b"-I", _unexpanded(directory, "include directory", compiler)]
    options += _define_args(defines)
    if isinstance(undefines, (str, bytes)):
        raise TypeError(f"undefines must be a list of names, not {undefines!r}")
    for name in undefines:
        options += [b"-U", os.fsencode(name)]
    for file_list in _path_list(file_lists, "file_lists"):
        options += [b"-f", _unexpanded(file_list, "file list", compiler)]
    if all_branches:
        options.append(b"--all-branches")
    if compiler is not None:
        if not isinstance(compiler, str):
            raise TypeError(f"compiler must be a name such as 'verilator', not {compiler!r}")
        options += [b"--compiler", compiler.encode()]
    if strict:
        options.append(b"--strict")
    return options, [_unexpanded(_plain_word(root, "root"), "root", compiler)
                     for root in _path_list(roots, "roots")]


def _unit_args(tops: Iterable[str], units: bool, library_dirs: Iterable[StrOrBytesPath],
               library_files: Iterable[StrOrBytesPath], library_extensions: Iterable[str],
               compiler: Optional[str] = None) -> List[bytes]:
    """The design-unit options: top units and library search."""
    for name, value in (("tops", tops), ("library_extensions", library_extensions)):
        if isinstance(value, (str, bytes)):
            raise TypeError(f"{name} must be a list, not a single string: {value!r}")
    options: List[bytes] = []
    for top in tops:
        options += [b"--top", os.fsencode(top)]
    if units:
        options.append(b"--units")
    for directory in _path_list(library_dirs, "library_dirs"):
        options += [b"-y", _unexpanded(directory, "library directory", compiler)]
    for file in _path_list(library_files, "library_files"):
        options += [b"-v", _unexpanded(file, "library file", compiler)]
    for extension in library_extensions:
        options.append(b"+libext+" + os.fsencode(extension))
    return options


def _plain_word(path: bytes, what: str) -> bytes:
    # The command reads a word that starts so as an option or a plusarg, as a compiler would.
    if path[:1] in (b"-", b"+"):
        raise ValueError(f"a {what} starting with '-' or '+' would be read as an option; "
                         f"write it as ./{_decode(path)}")
    return path


def _unexpanded(path: bytes, what: str, compiler: Optional[str]) -> bytes:
    # With Verilator's reading the command expands $VAR, ${VAR} and $(VAR) in a path, as
    # Verilator does on its command line: a "$" there would name another file.
    if compiler == "verilator" and b"$" in path:
        raise ValueError(f"Verilator would expand the '$' in the {what} {_decode(path)!r}; "
                         f"there is no way to pass it as it is")
    return path


def _run(args: Sequence[bytes],
         cwd: Optional[StrOrBytesPath]) -> "subprocess.CompletedProcess[bytes]":
    return subprocess.run([os.fsencode(command_path()), *args], capture_output=True,
                          cwd=None if cwd is None else os.fspath(cwd), check=False)


def _failure(result: "subprocess.CompletedProcess[bytes]") -> HdlixError:
    # The command's failure is its last line on stderr; warnings can only come before it.
    lines = result.stderr.splitlines()
    message = lines[-1] if lines else b"hdlix exited with status %d" % result.returncode
    if message.startswith(b"hdlix: "):
        message = message[len(b"hdlix: "):]
    return HdlixError(message)


def _json(stdout: bytes) -> Any:
    # Paths are bytes: those that are not UTF-8 come back through surrogateescape, as
    # os.fsdecode gives them, and os.fsencode restores them.
    return json.loads(_decode(stdout))


def _unresolved(entries: Iterable[Mapping[str, str]]) -> List[Unresolved]:
    return [Unresolved(entry["file"], entry["include"]) for entry in entries]


def _answer(result: "subprocess.CompletedProcess[bytes]") -> Dict[str, Any]:
    """The one line of JSON that check and update print with --format json."""
    try:
        answer = _json(result.stdout)
    except ValueError:
        answer = None
    if not isinstance(answer, dict):
        raise HdlixError(b"unexpected answer from the hdlix command: " + result.stdout)
    return answer


def dependencies(roots: Iterable[StrOrBytesPath] = (), *,
                 include_dirs: Iterable[StrOrBytesPath] = (), defines: Optional[Defines] = None,
                 undefines: Iterable[str] = (), file_lists: Iterable[StrOrBytesPath] = (),
                 all_branches: bool = False, strict: bool = False,
                 tops: Iterable[str] = (), units: bool = False,
                 library_dirs: Iterable[StrOrBytesPath] = (),
                 library_files: Iterable[StrOrBytesPath] = (),
                 library_extensions: Iterable[str] = (), compiler: Optional[str] = None,
                 cwd: Optional[StrOrBytesPath] = None) -> Dependencies:
    """Builds the dependencies of roots (and of the roots that file_lists name) as the command
    line does (`hdlix deps --format json`). strict=True raises HdlixError for an include that
    resolved nowhere; otherwise such includes are listed in the result's unresolved."""
    options, root_args = _input_args(roots, include_dirs, defines, undefines, file_lists,
                                     all_branches, strict, compiler)
    options += _unit_args(tops, units, library_dirs, library_files, library_extensions,
                          compiler)
    result = _run([b"deps", b"--format", b"json", *options, *root_args], cwd)
    if result.returncode != 0:
        raise _failure(result)
    parsed = _json(result.stdout)
    unresolved = _unresolved(parsed.pop("unresolved", []))
    return Dependencies(parsed, unresolved)


def update(database: StrOrBytesPath, roots: Iterable[StrOrBytesPath] = (), *,
           include_dirs: Iterable[StrOrBytesPath] = (), defines: Optional[Defines] = None,
           undefines: Iterable[str] = (), file_lists: Iterable[StrOrBytesPath] = (),
           all_branches: bool = False, depfile: Optional[StrOrBytesPath] = None,
           target: Optional[StrOrBytesPath] = None, strict: bool = False,
           tops: Iterable[str] = (), units: bool = False,
           library_dirs: Iterable[StrOrBytesPath] = (),
           library_files: Iterable[StrOrBytesPath] = (),
           library_extensions: Iterable[str] = (), compiler: Optional[str] = None,
           stamp: Optional[StrOrBytesPath] = None,
           cwd: Optional[StrOrBytesPath] = None) -> UpdateResult:
    """The one call a build step makes (`hdlix update`): rebuilds database, and writes depfile
    naming target, only when the database is missing, not trusted or not up to date; touches
    stamp only when it is missing or a rebuild found another set of files. Returns whether it
    rebuilt and why; raises HdlixError when it fails."""
    if (depfile is None) != (target is None):
        raise ValueError("depfile and target go together")
    options, root_args = _input_args(roots, include_dirs, defines, undefines, file_lists,
                                     all_branches, strict, compiler)
    options += _unit_args(tops, units, library_dirs, library_files, library_extensions,
                          compiler)
    if depfile is not None and target is not None:
        options += [b"--depfile", _path_bytes(depfile), b"--target", _path_bytes(target)]
    stamp_path = None if stamp is None else _plain_word(_path_bytes(stamp), "stamp")
    if stamp_path is not None:
        options += [b"--stamp", stamp_path]
    db = _plain_word(_path_bytes(database), "database")
    result = _run([b"update", b"--format", b"json", *options, db, *root_args], cwd)
    if result.returncode != 0:
        raise _failure(result)
    answer = _answer(result)
    touched = any(written["output"] == "stamp" for written in answer["written"])
    return UpdateResult(bool(answer["rebuilt"]), answer["reason"],
                        _unresolved(answer["unresolved"]), touched)


def check(database: StrOrBytesPath, roots: Iterable[StrOrBytesPath] = (), *,
          include_dirs: Iterable[StrOrBytesPath] = (), defines: Optional[Defines] = None,
          undefines: Iterable[str] = (), file_lists: Iterable[StrOrBytesPath] = (),
          all_branches: bool = False, since: Optional[float] = None,
          newer_than: Optional[StrOrBytesPath] = None,
          tops: Iterable[str] = (), units: bool = False,
          library_dirs: Iterable[StrOrBytesPath] = (),
          library_files: Iterable[StrOrBytesPath] = (),
          library_extensions: Iterable[str] = (), compiler: Optional[str] = None,
          cwd: Optional[StrOrBytesPath] = None) -> CheckResult:
    """The kept up-to-date decision (`hdlix check`) without rebuilding: whether database still
    describes these inputs, and why not. A failure counts as not up to date, with its message
    as the reason: for a build, a wrong "up to date" is the fault to avoid."""
    if since is not None and newer_than is not None:
        raise ValueError("since and newer_than exclude each other")
    options, root_args = _input_args(roots, include_dirs, defines, undefines, file_lists,
                                     all_branches, False, compiler)
    options += _unit_args(tops, units, library_dirs, library_files, library_extensions,
                          compiler)
    if since is not None:
        # repr keeps every bit of the double; the command refuses what is not finite.
        options += [b"--since", repr(float(since)).encode()]
    if newer_than is not None:
        options += [b"--newer-than", _path_bytes(newer_than)]
    db = _plain_word(_path_bytes(database), "database")
    result = _run([b"check", b"--format", b"json", *options, db, *root_args], cwd)
    if result.returncode == 2:
        raise _failure(result)
    # Not up to date and failed share exit status 1; only an answer says which.
    if result.returncode != 0 and not result.stdout:
        return CheckResult(False, _failure(result).message)
    answer = _answer(result)
    return CheckResult(bool(answer["up_to_date"]), answer["reason"])


def write_depfile(path: StrOrBytesPath, target: StrOrBytesPath,
                  roots: Iterable[StrOrBytesPath] = (), *,
                  include_dirs: Iterable[StrOrBytesPath] = (), defines: Optional[Defines] = None,
                  undefines: Iterable[str] = (), file_lists: Iterable[StrOrBytesPath] = (),
                  all_branches: bool = False, strict: bool = False,
                  tops: Iterable[str] = (), units: bool = False,
                  library_dirs: Iterable[StrOrBytesPath] = (),
                  library_files: Iterable[StrOrBytesPath] = (),
                  library_extensions: Iterable[str] = (), compiler: Optional[str] = None,
                  cwd: Optional[StrOrBytesPath] = None) -> None:
    """Writes a depfile that GNU Make and Ninja both read (`hdlix deps --format make --phony`):
    target depends on the roots and every file they include, with an empty rule per header.
    The file is written whole or not at all, after its directory is made if it was missing;
    a path the two tools cannot read back raises."""
    directory = os.path.dirname(os.fspath(path))
    if directory:
        os.makedirs(directory, exist_ok=True)
    options, root_args = _input_args(roots, include_dirs, defines, undefines, file_lists,
                                     all_branches, strict, compiler)
    options += _unit_args(tops, units, library_dirs, library_files, library_extensions,
                          compiler)
    result = _run([b"deps", b"--format", b"make", b"--phony", b"--target", _path_bytes(target),
                   b"-o", _path_bytes(path), *options, *root_args], cwd)
    if result.returncode != 0:
        raise _failure(result)


def order(roots: Iterable[StrOrBytesPath] = (), *,
          include_dirs: Iterable[StrOrBytesPath] = (), defines: Optional[Defines] = None,
          undefines: Iterable[str] = (), file_lists: Iterable[StrOrBytesPath] = (),
          all_branches: bool = False, tops: Iterable[str] = (),
          library_dirs: Iterable[StrOrBytesPath] = (),
          library_files: Iterable[StrOrBytesPath] = (),
          library_extensions: Iterable[str] = (), compiler: Optional[str] = None,
          strict: bool = False, cwd: Optional[StrOrBytesPath] = None) -> List[str]:
    """The sources in an order a compiler accepts (`hdlix order`): every file that declares a
    package before each file that uses it, otherwise the given order, with the -v files and the
    files library search found; with tops, only what those design units need. Raises
    HdlixError for a cycle of package references or a top that no source declares."""
    options, root_args = _input_args(roots, include_dirs, defines, undefines, file_lists,
                                     all_branches, strict, compiler)
    options += _unit_args(tops, False, library_dirs, library_files, library_extensions,
                          compiler)
    result = _run([b"order", b"--format", b"json", *options, *root_args], cwd)
    if result.returncode != 0:
        raise _failure(result)
    sources: List[str] = json.loads(_decode(result.stdout))["sources"]
    return sources
