#!/usr/bin/env bash
# The size of Nelvora.exe: the file, its sections, and with --map the object
# files that weigh most in it.
#   bench/size.sh [--build] [--map [N]] [BUILD_DIR]
# BUILD_DIR   a build folder of the win32 or win64 preset (default build/win32)
# --build     configure and build it first (the win32 or win64 preset, by name)
# --map [N]   link the exe once more, with a link map, into BUILD_DIR/size/
#             and list the N (default 25) input files that put the most bytes
#             into it; the build's own exe is not touched
set -euo pipefail
cd "$(dirname "$0")/.."

build=false
top=0
dir=build/win32
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=true ;;
    --map)
      top=25
      if [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]]; then
        top="$2"
        shift
      fi
      ;;
    -h | --help)
      sed -n '2,10s/^# \{0,1\}//p' "$0"
      exit 0
      ;;
    -*)
      echo "size.sh: unknown option $1" >&2
      exit 2
      ;;
    *) dir="${1%/}" ;;
  esac
  shift
done

if $build; then
  preset="$(basename "$dir")"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target Nelvora
fi
exe="$dir/Nelvora.exe"
[ -f "$exe" ] || {
  echo "size.sh: no $exe (scripts/build.sh win32, or --build)" >&2
  exit 1
}

# The deliverable is the 32-bit exe; the 64-bit twin is for the tests.
objdump=i686-w64-mingw32-objdump
goal=""
if "$objdump" -f "$exe" >/dev/null 2>&1; then
  goal=262144
else
  objdump=x86_64-w64-mingw32-objdump
fi

bytes=$(stat -c %s "$exe")
awk -v f="$exe" -v b="$bytes" -v g="$goal" 'BEGIN {
  printf "%s: %d bytes, %.1f KiB", f, b, b / 1024
  if (g != "") printf " (%s the %d KiB goal)", b <= g ? "within" : "OVER", g / 1024
  printf "\n" }'

# mawk has no strtonum().
hex='function hex(s,  i, n) { sub(/^0x/, "", s); n = 0
  for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1
  return n }'

# Sections by their size, largest first (each is padded to 512 bytes in the
# file); .bss holds no bytes in the file.
echo
printf '%-10s %9s %9s\n' section bytes KiB
"$objdump" -h "$exe" | awk "$hex"'
  $1 ~ /^[0-9]+$/ { name = $2; n = hex($3); next }
  name != "" { if ($0 ~ /CONTENTS/) printf "%-10s %9d %9.1f\n", name, n, n / 1024; name = "" }' |
  sort -k2,2nr

[ "$top" -gt 0 ] || exit 0

# The link once more, as the build does it, with a map beside it.
link="$dir/CMakeFiles/Nelvora.dir/link.txt"
[ -f "$link" ] || {
  echo "size.sh: no $link to link the exe again" >&2
  exit 1
}
out="$dir/size"
rm -rf "$out"
mkdir -p "$out"
command="$(grep -- ' -o Nelvora.exe ' "$link" | tail -n 1)"
command="${command/ -o Nelvora.exe / -o size/Nelvora.exe -Wl,-Map,size/Nelvora.map }"
(cd "$dir" && eval "$command")
cmp -s "$out/Nelvora.exe" "$exe" || echo "(note: the exe linked again differs from $exe: is the build up to date?)"
echo
echo "link map: $out/Nelvora.map"

# Input files by the bytes they put into code, constants, unwind tables
# (.eh_frame in 32 bits, .xdata and .pdata in 64) and data; the program's own
# code is the link-time optimiser's output (*.ltrans.o).
echo
printf '%9s %7s %7s %7s %7s  %s\n' bytes text rdata unwind data "input file"
awk "$hex"'
  /^Linker script and memory map/ { on = 1; next }
  !on { next }
  /^[^ ]/ { split($1, s, " "); out = s[1]; pending = ""; next }
  /^ [^ ]+$/ { pending = $1; next }
  /^ / {
    if ($1 ~ /^0x/) { addr = $1; size = $2; file = $3; for (i = 4; i <= NF; i++) file = file " " $i }
    else { addr = $2; size = $3; file = $4; for (i = 5; i <= NF; i++) file = file " " $i }
    pending = ""
    if (size !~ /^0x/ || addr !~ /^0x/ || file == "") next
    kind = out
    if (kind == ".eh_frame" || kind == ".xdata" || kind == ".pdata") kind = "unwind"
    else if (kind != ".text" && kind != ".rdata" && kind != ".data") next
    n = hex(size)
    if (n == 0) next
    sub(/.*\//, "", file)
    if (file ~ /ltrans/) file = "the program (link-time optimised)"
    total[file] += n
    part[file, kind] += n
  }
  END {
    for (f in total)
      printf "%9d %7d %7d %7d %7d  %s\n", total[f], part[f, ".text"], part[f, ".rdata"], part[f, "unwind"],
        part[f, ".data"], f
  }' "$out/Nelvora.map" | sort -k1,1nr | head -n "$top"
