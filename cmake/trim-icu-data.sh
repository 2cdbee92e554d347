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
grep -qxF brkitr/char.brk all || { echo "trim-icu-data: ICU's data lacks brkitr/char.brk" >&2; exit 1; }
# The break iterators' root bundle as foveal needs it: the grapheme clusters'
# rules alone. ICU's own also names the other rules and the dictionaries,
# which a package then may not lose (ICU 67's icupkg, which the release
# builds with, has no --ignore-deps to drop them anyway).
cat >root.txt <<'EOF'
root{
    boundaries{
        grapheme:process(dependency){"char.brk"}
    }
}
EOF
mkdir -p small out added/brkitr
genrb -q -d added/brkitr root.txt
# (A list must be a file named .txt.) The package keeps its name: it is the
# prefix of every item in it.
grep -vxF brkitr/char.brk all >remove.txt
echo brkitr/root.res >add.txt
icupkg -r remove.txt -a add.txt -s added "$name.dat" "small/$name.dat"
genccode -d out "small/$name.dat" >/dev/null
# The entry point ICU looks for.
sed "s/\\b${name}_dat\\b/icudt${major}_dat/" "out/${name}_dat.c" >"$output"
