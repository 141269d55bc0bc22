"""The catalogue benchmark's catalogues: N packages in 50 categories, each
needing the package before it, with descriptions, two versions (the current
one and a [prev] one) and a source archive of the current one, about 540
bytes a package (20,000 packages: 10.7 MB, 1.93 MB as .bz2).

make(count, cached) -> (setup.ini text, {archive path: size}) where the
second part lists the archives a cache holds: the current install archives
of `cached` packages spread evenly over the catalogue, the size the
catalogue gives for each."""

import random

HEADER = "setup-timestamp: 1700000000\nsetup-version: 2.579\n\n"
WORDS = ("library", "tools", "for", "the", "and", "data", "files", "of", "a", "runtime",
         "development", "headers", "documentation", "support", "utilities", "with", "format",
         "network", "programs", "command", "line", "interface", "shared", "static")


def words(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


_TEXTS = random.Random(0)
SUMMARIES = [words(_TEXTS, 4) for _ in range(40)]
DESCRIPTIONS = [words(_TEXTS, 17) + "." for _ in range(70)]


def md5(rng):
    return f"{rng.getrandbits(128):032x}"


def entry(rng, number, cached):
    name = f"pkg{number:05d}"
    major, minor = rng.randint(0, 12), rng.randint(0, 30)
    versions = [f"{major}.{minor + 1}-1", f"{major}.{minor}-{rng.randint(1, 3)}"]
    lines = [f"@ {name}", f'sdesc: "{SUMMARIES[number % len(SUMMARIES)]} {number}"',
             f'ldesc: "{DESCRIPTIONS[number % len(DESCRIPTIONS)]}"',
             f"category: Category{number % 50}"]
    if number:
        lines.append(f"requires: pkg{number - 1:05d}")
    for index, version in enumerate(versions):
        stem = f"release/{name}/{name}-{version}"
        size = rng.randint(1000, 9000) if cached and not index else rng.randint(10_000, 9_000_000)
        if index:
            lines.append("[prev]")
        lines.append(f"version: {version}")
        lines.append(f"install: {stem}.tar.bz2 {size} {md5(rng)}")
        if not index:
            lines.append(f"source: {stem}-src.tar.bz2 {rng.randint(10_000, 20_000_000)} {md5(rng)}")
        if cached and not index:
            yield f"{stem}.tar.bz2", size
    yield "\n".join(lines) + "\n\n", None


def make(count, cached):
    rng = random.Random(count)
    every = max(1, count // cached) if cached else count + 1
    parts, cache = [HEADER], {}
    for number in range(count):
        for item, size in entry(rng, number, number % every == 0 and len(cache) < cached):
            if size is None:
                parts.append(item)
            else:
                cache[item] = size
    return "".join(parts), cache
