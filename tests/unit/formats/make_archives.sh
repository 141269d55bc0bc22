#!/usr/bin/env bash
# Builds the tar archives the formats tests read: one source tree archived by
# GNU tar in the gnu and ustar formats, each also compressed with gzip and bzip2.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
tree=$out/tree
long_dir=deep/$(printf 'd%.0s' {1..60})/$(printf 'e%.0s' {1..60})
mkdir -p "$tree"/usr/bin "$tree"/usr/lib "$tree"/usr/share/doc "$tree"/etc/empty-dir "$tree/$long_dir"

seq 1 700 >"$tree"/usr/bin/a
head -c 512 /dev/zero | tr '\0' 'r' >"$tree"/usr/share/doc/readme
: >"$tree"/usr/share/empty
seq 1 40000 >"$tree"/usr/lib/big.dat
printf 'library\n' >"$tree"/usr/lib/libx.dll
printf 'far away\n' >"$tree/$long_dir/file.txt"
ln "$tree"/usr/bin/a "$tree"/usr/bin/b
ln -s ../lib/libx.dll "$tree"/usr/bin/libx.dll
ln -s "../../$long_dir/file.txt" "$tree"/usr/bin/longlink
mkfifo "$tree"/usr/fifo

common=(--sort=name --owner=0 --group=0 --mtime=@1000000000 -C "$tree")
tar --format=gnu "${common[@]}" -cf "$out"/gnu.tar usr etc deep
# ustar cannot hold a link target beyond 100 characters.
tar --format=ustar --exclude=longlink "${common[@]}" -cf "$out"/ustar.tar usr etc deep
for t in gnu ustar; do
  gzip -9 -c "$out/$t.tar" >"$out/$t.tar.gz"
  bzip2 -9 -c "$out/$t.tar" >"$out/$t.tar.bz2"
done
# A file that is neither compressed nor tar.
printf 'plain text, not an archive\n' >"$out"/plain.txt
touch "$out"/stamp
