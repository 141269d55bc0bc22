#!/usr/bin/env bash
# Builds the package archives and the catalogue (setup.ini with real sizes
# and digests) that the install tests read from tests/install/.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
common=(--sort=name --owner=0 --group=0 --mtime=@1000000000)
crlf() { printf '%s\r\n' "$@"; }

# zlib 1.0-1: a library and a post-install script.
t=$out/tree-zlib
mkdir -p "$t"/usr/lib "$t"/etc/postinstall
printf 'zlib library\n' >"$t"/usr/lib/libz.dll
crlf '@echo zlib>>"%KARTOVA_ROOT%\order.txt"' >"$t"/etc/postinstall/zlib.bat

# app 1.0-1: program, symbolic and hard link, a long name, documents, a
# file only this version has, post-install and pre-remove scripts.
t=$out/tree-app-1
long=usr/share/doc/app/$(printf 'n%.0s' {1..120}).txt
mkdir -p "$t"/usr/bin "$t"/usr/share/doc/app "$t"/usr/share/app "$t"/etc/postinstall "$t"/etc/preremove
printf 'app version 1\n' >"$t"/usr/bin/app.exe
ln "$t"/usr/bin/app.exe "$t"/usr/bin/app-copy.exe
ln -s app.exe "$t"/usr/bin/app-link
printf 'a long name\n' >"$t/$long"
printf 'old only\n' >"$t"/usr/share/app/old-only.txt
crlf '@echo app>>"%KARTOVA_ROOT%\order.txt"' >"$t"/etc/postinstall/app.bat
crlf '@echo preremove app v1>>"%KARTOVA_ROOT%\preremove.txt"' >"$t"/etc/preremove/app.bat

# app 2.0-1: new program text, no documents, a file of its own.
t=$out/tree-app-2
mkdir -p "$t"/usr/bin "$t"/usr/share/app "$t"/etc/postinstall "$t"/etc/preremove
printf 'app version 2\n' >"$t"/usr/bin/app.exe
printf 'new only\n' >"$t"/usr/share/app/new-only.txt
crlf '@echo app>>"%KARTOVA_ROOT%\order.txt"' >"$t"/etc/postinstall/app.bat
crlf '@echo preremove app v2>>"%KARTOVA_ROOT%\preremove.txt"' >"$t"/etc/preremove/app.bat

# zlib's source.
t=$out/tree-zlib-src
mkdir -p "$t"/zlib-1.0-1
printf 'zlib sources\n' >"$t"/zlib-1.0-1/README

# hostile: one file to keep, and members the install must refuse: a path
# out of the root, a symbolic link out of it, device names (a directory and
# a file) and a name holding a line feed.
t=$out/tree-hostile/top
mkdir -p "$t"/usr/share/hostile "$t"/usr/share/con
printf 'kept\n' >"$t"/usr/share/hostile/kept.txt
printf 'outside\n' >"$t"/../outside.txt
printf 'device\n' >"$t"/usr/share/hostile/NUL.txt
printf 'device\n' >"$t"/usr/share/con/x
printf 'forged\n' >"$t"/usr/share/hostile/$'line\nforged'
ln -s ../../../../outside.txt "$t"/usr/share/hostile/out

mkdir -p "$out"/rel/zlib "$out"/rel/app "$out"/rel/other
tar --format=gnu "${common[@]}" -C "$out"/tree-zlib -cjf "$out"/rel/zlib/zlib-1.0-1.tar.bz2 usr etc
tar --format=gnu "${common[@]}" -C "$out"/tree-zlib-src -cjf "$out"/rel/zlib/zlib-1.0-1-src.tar.bz2 zlib-1.0-1
tar --format=gnu "${common[@]}" -C "$out"/tree-app-1 -czf "$out"/rel/app/app-1.0-1.tar.gz usr etc
tar --format=gnu "${common[@]}" -C "$out"/tree-app-2 -cjf "$out"/rel/app/app-2.0-1.tar.bz2 usr etc
tar --format=gnu "${common[@]}" -C "$out"/tree-hostile/top -P -cjf "$out"/rel/other/hostile.tar.bz2 \
  usr ../outside.txt
# Archives of nothing but the end blocks, compressed each way and plain.
tar -cjf "$out"/rel/other/empty.tar.bz2 -T /dev/null
tar -czf "$out"/rel/other/empty.tar.gz -T /dev/null
tar -cf "$out"/rel/other/empty.tar -T /dev/null
# The member lists, as the file lists must repeat them.
for a in zlib/zlib-1.0-1.tar.bz2 app/app-1.0-1.tar.gz app/app-2.0-1.tar.bz2; do
  tar -tf "$out/rel/$a" >"$out/rel/$a.lst"
done
# The SHA-256 of an archive, computed here by coreutils (the digest tests
# give it to the install beside or in place of the MD5).
sha256sum "$out"/rel/zlib/zlib-1.0-1.tar.bz2 | cut -d' ' -f1 | tr -d '\n' \
  >"$out"/rel/zlib/zlib-1.0-1.tar.bz2.sha256

archive_line() {
  local kind=$1 path=$2
  echo "$kind: $path $(stat -c %s "$out/$path") $(md5sum "$out/$path" | cut -d' ' -f1)"
}
{
  printf 'setup-timestamp: 1000\nsetup-version: 2.579\n\n'
  printf '@ app\nsdesc: "App"\nrequires: zlib\nversion: 2.0-1\n'
  archive_line install rel/app/app-2.0-1.tar.bz2
  printf '[prev]\nrequires: zlib\nversion: 1.0-1\n'
  archive_line install rel/app/app-1.0-1.tar.gz
  printf '\n@ zlib\nsdesc: "Zlib"\nversion: 1.0-1\n'
  archive_line install rel/zlib/zlib-1.0-1.tar.bz2
  archive_line source rel/zlib/zlib-1.0-1-src.tar.bz2
} >"$out"/setup.ini
rm -rf "$out"/tree-*
touch "$out"/stamp
