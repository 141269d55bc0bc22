"""Real package archives (GNU tar with bzip2/gzip) and a setup.ini from a table."""

import bz2
import hashlib
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path


@dataclass
class Symlink:
    target: str


@dataclass
class Hardlink:
    """A second name of another file of the same archive (`target`, its
    archive path): GNU tar stores it as a hard-link member."""
    target: str


@dataclass
class Package:
    """One version of a package. `files` maps archive paths to contents (str or
    bytes, Symlink or Hardlink); a path ending in "/" is a directory. `trust` is None for
    the current version, or "prev" / "test" / "curr" to write a trust line
    before it. `size` and `md5` override what setup.ini claims (to describe a
    corrupt archive); `extra` lines go into the package's entry verbatim."""

    name: str
    version: str = "1.0-1"
    files: dict = field(default_factory=dict)
    requires: list = field(default_factory=list)
    sdesc: str = None
    ldesc: str = None
    category: str = "Base"
    compression: str = "bz2"  # "bz2", "gz" or "" for a plain tar
    trust: str = None
    size: int = None
    md5: str = None
    extra: list = field(default_factory=list)


@dataclass
class Archive:
    path: Path  # the file on disk
    rel: str  # its path relative to the repository, as on the install line
    size: int
    md5: str


@dataclass
class Repo:
    directory: Path
    ini_path: Path
    ini_text: str
    archives: dict  # (name, version) -> Archive

    def archive(self, name, version=None):
        found = [a for (n, v), a in self.archives.items() if n == name and version in (None, v)]
        return found[0]


def make_tar(dest, files, compression="bz2"):
    """Writes a tar archive of `files` with GNU tar; returns its path."""
    dest = Path(dest)
    dest.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as staging:
        top = set()
        links = []
        for name, content in files.items():
            path = Path(staging, name.rstrip("/"))
            top.add(Path(name.rstrip("/")).parts[0])
            if name.endswith("/"):
                path.mkdir(parents=True, exist_ok=True)
                continue
            path.parent.mkdir(parents=True, exist_ok=True)
            if isinstance(content, Symlink):
                os.symlink(content.target, path)
            elif isinstance(content, Hardlink):
                links.append((Path(staging, content.target), path))
            else:
                path.write_bytes(content.encode() if isinstance(content, str) else content)
        for target, path in links:
            os.link(target, path)
        flag = {"bz2": ["-j"], "gz": ["-z"], "": []}[compression]
        subprocess.run(["tar", "-c", *flag, "-f", str(dest.resolve()), "--owner=0", "--group=0",
                        "--sort=name", "-C", staging, *sorted(top)], check=True)
    return dest


def _ext(compression):
    return {"bz2": ".tar.bz2", "gz": ".tar.gz", "": ".tar"}[compression]


def make_repo(directory, packages, timestamp=1700000000, setup_version="2.579",
              compressed_ini=False, ini_name="setup.ini", header_extra=()):
    """Builds release/<name>/<name>-<version><ext> for every Package and a
    catalogue (setup.ini, and setup.ini.bz2 with compressed_ini) listing them
    in the given order, grouped by name."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    archives = {}
    lines = [f"setup-timestamp: {timestamp}", f"setup-version: {setup_version}", *header_extra, ""]
    names = list(dict.fromkeys(p.name for p in packages))
    for name in names:
        versions = [p for p in packages if p.name == name]
        first = versions[0]
        lines.append(f"@ {name}")
        lines.append(f'sdesc: "{first.sdesc or name + " package"}"')
        if first.ldesc:
            lines.append(f'ldesc: "{first.ldesc}"')
        if first.category:
            lines.append(f"category: {first.category}")
        if first.requires:
            lines.append("requires: " + " ".join(first.requires))
        for p in versions:
            rel = f"release/{p.name}/{p.name}-{p.version}{_ext(p.compression)}"
            path = make_tar(directory / rel, p.files or {f"usr/share/doc/{p.name}/README": p.name},
                            p.compression)
            data = path.read_bytes()
            archive = Archive(path, rel, len(data), hashlib.md5(data).hexdigest())
            archives[(p.name, p.version)] = archive
            if p.trust:
                lines.append(f"[{p.trust}]")
            lines.append(f"version: {p.version}")
            size = archive.size if p.size is None else p.size
            md5 = archive.md5 if p.md5 is None else p.md5
            lines.append(f"install: {rel} {size} {md5}")
            lines.extend(p.extra)
        lines.append("")
    text = "\n".join(lines)
    ini = directory / ini_name
    ini.write_bytes(text.encode("cp1251"))
    if compressed_ini:
        stem = "setup_test.bz2" if ini_name == "setup_test.ini" else ini_name + ".bz2"
        (directory / stem).write_bytes(bz2.compress(ini.read_bytes()))
    return Repo(directory, ini, text, archives)


def copy_tree(src, dest):
    shutil.copytree(src, dest, dirs_exist_ok=True)
