#!/usr/bin/env bash
# Signature vectors for the crypto tests, made with scripts/make-mirror (and
# so with openssl) into OUT: a small mirror's setup.ini, two key pairs
# (a.pub, b.pub), its signature by each (a.sig, b.sig) and by both (ab.sig).
set -euo pipefail
out=$1
top=$(cd "$(dirname "$0")/../../.." && pwd)
make_mirror=$top/scripts/make-mirror
rm -rf "$out"
mkdir -p "$out/mirror/release/tool" "$out/tree/usr/bin"
printf 'echo tool\n' >"$out/tree/usr/bin/tool"
tar -cjf "$out/mirror/release/tool/tool-1.0-1.tar.bz2" -C "$out/tree" usr
printf 'sdesc: A tool\ncategory: Base\n' >"$out/mirror/release/tool/tool.pkg"
for k in a b; do
  "$make_mirror" --new-key "$out/keys/$k" --key-name "test key $k" >"$out/$k.pub" 2>/dev/null
done
"$make_mirror" --timestamp 1700000000 "$out/mirror"
cp "$out/mirror/setup.ini" "$out/setup.ini"
for k in a b; do
  "$make_mirror" --only-sign --sign "$out/keys/$k/catalogue-key.pem" "$out/mirror"
  cp "$out/mirror/setup.ini.sig" "$out/$k.sig"
done
"$make_mirror" --only-sign --sign "$out/keys/a/catalogue-key.pem" \
  --sign "$out/keys/b/catalogue-key.pem" "$out/mirror"
cp "$out/mirror/setup.ini.sig" "$out/ab.sig"
touch "$out/stamp"
