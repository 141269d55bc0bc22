#!/usr/bin/env python3
"""Writes the string table of res/strings.rc as a C++ table for the host
build, which has no resources: {id, UTF-8 text} for every entry whose text
is a literal (the ids from res/string_ids.h)."""
import re
import sys

rc, ids_header, out = sys.argv[1:4]
ids = dict(re.findall(r"#define\s+(IDS_\w+)\s+(\d+)", open(ids_header, encoding="utf-8").read()))
rows = []
for name, text in re.findall(r'^\s*(IDS_\w+)\s+"((?:[^"]|"")*)"\s*$',
                             open(rc, encoding="utf-8").read(), re.M):
    rows.append(f'    {{{ids[name]}, "{text.replace(chr(34) * 2, chr(92) + chr(34))}"}},')
with open(out, "w", encoding="utf-8") as f:
    f.write("// Made by cmake/host_strings.py from res/strings.rc.\n"
            '#include "host_strings.h"\n\nconst HostString host_strings[] = {\n')
    f.write("\n".join(rows) + "\n};\nconst int host_string_count = "
            "sizeof host_strings / sizeof host_strings[0];\n")
