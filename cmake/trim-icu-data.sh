#!/usr/bin/env bash
# Writes, as C source, ICU's data trimmed to what foveal uses, for the
# portable build: the root locale's grapheme-cluster rules (the normalization
# to NFC and the case mapping are built into libicuuc). ICU's whole data is
# 30 MB; this is a quarter of a megabyte.
#
#   trim-icu-data.sh LIBICUDATA.a ICU_MAJOR_VERSION OUTPUT.c
set -euo pipefail
library=$1
major=$2
output=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ar x "$library"
objects=(*.o)
[ "${#objects[@]}" -eq 1 ] || { echo "trim-icu-data: $library holds ${#objects[@]} objects, not one" >&2; exit 1; }
# The object holds the data package as it would be in a .dat file.
name="icudt${major}l"
# (The target's objcopy: the machine's own reads no other architecture's objects.)
"${OBJCOPY:-objcopy}" -O binary --only-section=.rodata "${objects[0]}" "$name.dat"
icupkg -l "$name.dat" >all
printf '%s\n' brkitr/char.brk brkitr/root.res >keep
while read -r item; do
  grep -qxF "$item" all || { echo "trim-icu-data: ICU's data lacks $item" >&2; exit 1; }
done <keep
grep -vxF -f keep all >remove.txt
# The root bundle names the other break rules and dictionaries; foveal opens
# only the grapheme clusters' rules. (A list must be a file named .txt.)
# The package keeps its name: it is the prefix of every item in it.
mkdir small out
icupkg --ignore-deps -r remove.txt "$name.dat" "small/$name.dat" 2>/dev/null
genccode -d out "small/$name.dat" >/dev/null
# The entry point ICU looks for.
sed "s/\\b${name}_dat\\b/icudt${major}_dat/" "out/${name}_dat.c" >"$output"
