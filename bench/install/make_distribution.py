"""Builds the install benchmark's distribution: 40 packages of a few thousand
files of mixed sizes (headers and documents, binaries, a few large data
files), once as .tar.bz2 and once as .tar.gz archives made with GNU tar, each
set in a local package directory <out>/<kind>/site with its setup.ini."""

import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from packages import Package, make_repo  # noqa: E402

WORDS = ("the", "package", "file", "install", "root", "directory", "version", "library",
         "include", "define", "return", "static", "struct", "const", "char", "int", "void",
         "if", "else", "for", "while", "size", "buffer", "error", "data", "stream", "name")


def text(rng, size):
    out, length = [], 0
    while length < size:
        word = rng.choice(WORDS) if rng.random() < 0.9 else str(rng.randint(0, 99999))
        out.append(word)
        length += len(word) + 1
    return (" ".join(out)[:size] + "\n").encode()


def binary(rng, size):
    # Machine code compresses about two to one: random runs between repeats.
    parts, length = [], 0
    while length < size:
        run = rng.randbytes(rng.randint(64, 512))
        parts.append(run)
        parts.append(run[: rng.randint(32, len(run))])
        length += len(parts[-1]) + len(run)
    return b"".join(parts)[:size]


def files_of(rng, index):
    name = f"pkg{index:02d}"
    files = {}
    for i in range(rng.randint(20, 60)):
        files[f"usr/include/{name}/header{i:03d}.h"] = text(rng, rng.randint(300, 12000))
    for i in range(rng.randint(10, 40)):
        files[f"usr/share/doc/{name}/note{i:03d}.txt"] = text(rng, rng.randint(200, 30000))
    for i in range(rng.randint(1, 4)):
        files[f"usr/bin/{name}-tool{i}.exe"] = binary(rng, rng.randint(40000, 900000))
    files[f"usr/lib/lib{name}.a"] = binary(rng, rng.randint(20000, 400000))
    for i in range(rng.randint(0, 12)):
        files[f"usr/share/{name}/data{i:02d}.dat"] = binary(rng, rng.randint(1000, 60000))
    if index % 13 == 5:
        files[f"usr/share/{name}/large.bin"] = binary(rng, rng.randint(6_000_000, 9_000_000))
    return name, files


def main(out):
    rng = random.Random(7)
    contents = [files_of(rng, i) for i in range(40)]
    for kind in ("bz2", "gz"):
        packages = [Package(name, files=files, compression=kind) for name, files in contents]
        make_repo(Path(out) / kind / "site", packages)
    print(sum(len(files) for _, files in contents), "files,",
          sum(len(b) for _, files in contents for b in files.values()), "bytes")


if __name__ == "__main__":
    main(sys.argv[1])
