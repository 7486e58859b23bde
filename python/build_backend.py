"""Build backend for the hdlix Python package, on the standard library only.

pip calls these hooks (PEP 517 and PEP 660) to turn this directory into a wheel. The package is
a few pure-Python files, so a wheel is a zip of them plus the metadata files; doing that here
keeps installs working offline, with no setuptools or wheel package in the interpreter.
"""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

_HERE = os.path.dirname(os.path.abspath(__file__))
_PACKAGE = "hdlix"
_TAG = "py3-none-any"
# Fixed member times make the same sources give the same archive bytes.
_ZIP_TIME = (1980, 1, 1, 0, 0, 0)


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
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project.get('description', '')}",
    ]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    return project["name"], project["version"], ("\n".join(lines) + "\n").encode("utf-8")


def _dist_info_files():
    name, version, metadata = _metadata()
    wheel = (
        "Wheel-Version: 1.0\n"
        "Generator: hdlix build_backend\n"
        "Root-Is-Purelib: true\n"
        f"Tag: {_TAG}\n"
    ).encode("utf-8")
    dist_info = f"{name}-{version}.dist-info"
    return name, version, dist_info, {
        f"{dist_info}/METADATA": metadata,
        f"{dist_info}/WHEEL": wheel,
        f"{dist_info}/top_level.txt": f"{_PACKAGE}\n".encode("utf-8"),
    }


def _package_files():
    """(archive name, bytes) of every file the package ships, in a stable order."""
    root = os.path.join(_HERE, _PACKAGE)
    found = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = sorted(d for d in subdirectories if d != "__pycache__")
        for file_name in sorted(files):
            if file_name.endswith(".py") or file_name == "py.typed":
                path = os.path.join(directory, file_name)
                with open(path, "rb") as file:
                    found.append((os.path.relpath(path, _HERE).replace(os.sep, "/"), file.read()))
    return found


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(wheel_directory, members):
    name, version, dist_info, info_files = _dist_info_files()
    members = list(members) + sorted(info_files.items())
    record_name = f"{dist_info}/RECORD"
    record = "\n".join([_record_line(n, d) for n, d in members] + [f"{record_name},,"]) + "\n"
    members.append((record_name, record.encode("utf-8")))
    wheel_name = f"{name}-{version}-{_TAG}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w") as archive:
        for member_name, data in members:
            info = zipfile.ZipInfo(member_name, _ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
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
            members.append((file_name, file.read()))
    members += _package_files()
    sdist_name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz") as archive:
        for member_name, data in members:
            info = tarfile.TarInfo(f"{base}/{member_name}")
            info.size, info.mode, info.mtime = len(data), 0o644, 0
            archive.addfile(info, io.BytesIO(data))
    return sdist_name
