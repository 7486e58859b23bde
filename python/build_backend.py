"""Build backend for the hdlix Python package, on the standard library only.

pip calls these hooks (PEP 517 and PEP 660) to turn this directory into a wheel. The package is
a few pure-Python files, so a wheel is a zip of them plus the metadata files; doing that here
keeps installs working offline, with no setuptools or wheel package in the interpreter. Such a
wheel carries no shared object: the package then finds one through HDLIX_LIBRARY or an install.

The CMake build makes the wheel that does carry it, by running this file as a script:

    python3 build_backend.py --library LIB --soname NAME [--command HDLIX] WHEEL_DIRECTORY

which adds the built shared object (as hdlix/NAME, the file name the build gave it, where the
package looks first) and the command line (as hdlix/bin/hdlix), and tags the wheel for this
platform.

The version is the library's, read from include/hdlix.h when this directory sits in the source
tree (an sdist carries it in its pyproject.toml); it goes into the metadata and into the shipped
hdlix/__init__.py. The library's file name, when the build names it, goes into the shipped
hdlix/_library.py. The values written in those files are for running the package in place.
"""

import base64
import hashlib
import io
import os
import re
import stat
import sys
import sysconfig
import tarfile
import zipfile

_HERE = os.path.dirname(os.path.abspath(__file__))
_PACKAGE = "hdlix"
_TAG = "py3-none-any"
# Fixed member times make the same sources give the same archive bytes.
_ZIP_TIME = (1980, 1, 1, 0, 0, 0)
_HEADER = os.path.join(os.path.dirname(_HERE), "include", "hdlix.h")


def _header_version():
    """MAJOR.MINOR.PATCH from the library's header, or None when the header is not beside us."""
    try:
        with open(_HEADER, "r", encoding="utf-8") as file:
            text = file.read()
    except FileNotFoundError:
        return None
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        found = re.findall(rf"^#define HDLIX_VERSION_{part} ([0-9]+)$", text, re.MULTILINE)
        if len(found) != 1:
            raise ValueError(f"{_HEADER} needs one line '#define HDLIX_VERSION_{part} <number>'")
        parts.append(found[0])
    return ".".join(parts)


def _version():
    return _header_version() or _project_table()["version"]


def _set_assignment(text, name, value, file_name):
    """text with the one line 'name = "..."' giving value instead."""
    line = re.compile(rf'^{name} = "[^"\n]*"$', re.MULTILINE)
    replaced, count = line.subn(f'{name} = "{value}"', text)
    if count != 1:
        raise ValueError(f"{file_name} needs one line '{name} = \"...\"'")
    return replaced


def _project_table():
    """The [project] table of pyproject.toml, with string and list-of-string values."""
    with open(os.path.join(_HERE, "pyproject.toml"), "rb") as file:
        data = file.read()
    try:
        import tomllib
    except ImportError:  # Python before 3.11: the table is simple enough to read by hand.
        return _read_simple_table(data.decode("utf-8"), "project")
    return tomllib.loads(data.decode("utf-8"))["project"]


def _read_simple_table(text, name):
    table, inside, key, items = {}, False, None, None
    for raw in text.splitlines():
        line = raw.strip()
        if line.startswith("#"):
            continue
        if items is not None:
            items.extend(re.findall(r'"((?:[^"\\]|\\.)*)"', line))
            if line.startswith("]"):
                table[key], items = items, None
            continue
        if line.startswith("["):
            inside = line == f"[{name}]"
            continue
        match = re.match(r'([A-Za-z0-9_-]+)\s*=\s*(.*)$', line) if inside else None
        if not match:
            continue
        key, value = match.groups()
        if value.startswith('"'):
            table[key] = re.match(r'"((?:[^"\\]|\\.)*)"', value).group(1)
        elif value.startswith("[") and value.rstrip().endswith("]"):
            table[key] = re.findall(r'"((?:[^"\\]|\\.)*)"', value)
        elif value.startswith("["):
            items = re.findall(r'"((?:[^"\\]|\\.)*)"', value)
    return table


def _metadata():
    project = _project_table()
    version = _version()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project.get('description', '')}",
    ]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    return project["name"], version, ("\n".join(lines) + "\n").encode("utf-8")


def _platform_tag():
    return "py3-none-" + re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def _dist_info_files(tag=_TAG):
    name, version, metadata = _metadata()
    wheel = (
        "Wheel-Version: 1.0\n"
        "Generator: hdlix build_backend\n"
        f"Root-Is-Purelib: {'true' if tag == _TAG else 'false'}\n"
        f"Tag: {tag}\n"
    ).encode("utf-8")
    dist_info = f"{name}-{version}.dist-info"
    return name, version, dist_info, {
        f"{dist_info}/METADATA": metadata,
        f"{dist_info}/WHEEL": wheel,
        f"{dist_info}/top_level.txt": f"{_PACKAGE}\n".encode("utf-8"),
    }


def _package_files(soname=None):
    """(archive name, bytes) of every file the package ships, in a stable order, with the
    version and, when given, the library's file name written in."""
    values = {f"{_PACKAGE}/__init__.py": ("__version__", _version())}
    if soname:
        values[f"{_PACKAGE}/_library.py"] = ("SONAME", soname)
    root = os.path.join(_HERE, _PACKAGE)
    found = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = sorted(d for d in subdirectories if d != "__pycache__")
        for file_name in sorted(files):
            if file_name.endswith(".py") or file_name == "py.typed":
                path = os.path.join(directory, file_name)
                name = os.path.relpath(path, _HERE).replace(os.sep, "/")
                with open(path, "rb") as file:
                    data = file.read()
                if name in values:
                    text = _set_assignment(data.decode("utf-8"), *values[name], name)
                    data = text.encode("utf-8")
                found.append((name, data))
    return found


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(wheel_directory, members, tag=_TAG, executables=()):
    name, version, dist_info, info_files = _dist_info_files(tag)
    members = list(members) + sorted(info_files.items())
    record_name = f"{dist_info}/RECORD"
    record = "\n".join([_record_line(n, d) for n, d in members] + [f"{record_name},,"]) + "\n"
    members.append((record_name, record.encode("utf-8")))
    wheel_name = f"{name}-{version}-{tag}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w") as archive:
        for member_name, data in members:
            info = zipfile.ZipInfo(member_name, _ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            # pip keeps the executable bit of a member that is marked a regular file.
            mode = 0o755 if member_name in executables else 0o644
            info.external_attr = (stat.S_IFREG | mode) << 16
            archive.writestr(info, data)
    return wheel_name


def _write_metadata(metadata_directory):
    _, _, dist_info, info_files = _dist_info_files()
    for member_name, data in info_files.items():
        path = os.path.join(metadata_directory, member_name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
    return dist_info


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _write_metadata(metadata_directory)


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return _write_metadata(metadata_directory)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _package_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # The .pth line puts this directory on sys.path, so the sources are imported in place.
    return _write_wheel(wheel_directory, [(f"_{_PACKAGE}_editable.pth", (_HERE + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    name, version, metadata = _metadata()
    base = f"{name}-{version}"
    members = [("PKG-INFO", metadata)]
    for file_name in ("pyproject.toml", "build_backend.py"):
        with open(os.path.join(_HERE, file_name), "rb") as file:
            data = file.read()
        if file_name == "pyproject.toml":
            # Away from the source tree the header is gone: the version travels in here.
            data = _set_assignment(data.decode("utf-8"), "version", version,
                                   file_name).encode("utf-8")
        members.append((file_name, data))
    members += _package_files()
    sdist_name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz") as archive:
        for member_name, data in members:
            info = tarfile.TarInfo(f"{base}/{member_name}")
            info.size, info.mode, info.mtime = len(data), 0o644, 0
            archive.addfile(info, io.BytesIO(data))
    return sdist_name


def build_binary_wheel(wheel_directory, library, soname, command=None):
    """The wheel with the shared object, under the file name soname that the loader asks
    for, and, when given, the command line; returns its name."""
    if not soname or "/" in soname:
        raise ValueError(f"the library's file name must be a plain name, not {soname!r}")
    members = _package_files(soname)
    with open(library, "rb") as file:
        members.append((f"{_PACKAGE}/{soname}", file.read()))
    executables = []
    if command:
        with open(command, "rb") as file:
            members.append((f"{_PACKAGE}/bin/hdlix", file.read()))
        executables.append(f"{_PACKAGE}/bin/hdlix")
    return _write_wheel(wheel_directory, members, _platform_tag(), executables)


def _main(argv):
    import argparse

    parser = argparse.ArgumentParser(description="Writes the hdlix wheel that carries the "
                                     "built shared object and command line.")
    parser.add_argument("--library", required=True, help="the built shared object")
    parser.add_argument("--soname", required=True,
                        help="the file name the loader asks for (the build's soname)")
    parser.add_argument("--command", help="the built hdlix command line")
    parser.add_argument("wheel_directory")
    options = parser.parse_args(argv)
    os.makedirs(options.wheel_directory, exist_ok=True)
    # Only one wheel of this project in the directory: a stale one would be picked by a glob.
    for old in os.listdir(options.wheel_directory):
        if old.startswith(f"{_PACKAGE}-") and old.endswith(".whl"):
            os.remove(os.path.join(options.wheel_directory, old))
    name = build_binary_wheel(options.wheel_directory, options.library, options.soname,
                              options.command)
    print(os.path.join(options.wheel_directory, name))


if __name__ == "__main__":
    _main(sys.argv[1:])
