#!/usr/bin/env bash
# Runs of the real program: exit codes, standard output, snapshots, the batch.
set -u
exe=${OMBRELLE:?}
tests=$(cd "$(dirname "$0")/.." && pwd)  # wad_fixtures
exec 3>&1
# A run of the program ends within 10 s, or fails saying which one hung.
run() {
  timeout -k 2 10 "$@"
  local code=$?
  if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then echo "FAILED: still running after 10 s: $*" >&3; fi
  return "$code"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
passes=0
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# A WAD of one 2 x 2 patch "DOT" and one flat "FLOOR", and a palette file.
PYTHONPATH="$tests" python3 - <<'PY'
import struct
from wad_fixtures import wad
patch = struct.pack('<HHhh', 2, 2, 0, 0) + struct.pack('<II', 16, 19) + bytes([0, 1, 0, 5, 0, 255, 255])
flat = bytes((x + y) % 256 for y in range(64) for x in range(64))
open('My.Wad', 'wb').write(wad([(b'DOT', patch), (b'FLOOR', flat)]))
open('COLOR.PAL', 'wb').write(bytes(range(64)) * 12)
PY

out=$(run "$exe" --frontend=headless --keys=Enter missing.wad)
check "a missing WAD exits 0" test $? -eq 0
check "a missing WAD says File not found!" grep -q "File not found!" <<<"$out"
check "and shows the closing screen" grep -q "Call Quillon" <<<"$out"

run "$exe" --keys="Enter Jump" my.wad >/dev/null 2>err.txt
check "an unknown key name exits 2" test $? -eq 2
check "naming the key" grep -q '"Jump"' err.txt

check "--help exits 0" sh -c "timeout 10 '$exe' --help >/dev/null"
check "--help describes --keys" sh -c "timeout 10 '$exe' --help | grep -q -- --keys"
check "--version" sh -c "timeout 10 '$exe' --version | grep -q 'ombrelle 2.50'"

out=$(run "$exe" --frontend=headless --keys="Enter Down" my.wad </dev/null)
check "the WAD is found whatever its case, the list printed" grep -q -- "--->  FLOOR" <<<"$out"
run "$exe" --frontend=headless --snapshots=shots --keys="Enter Down Space" my.wad </dev/null >/dev/null
check "the help snapshot" test -f shots/0001.txt
check "26 lines" test "$(wc -l <shots/0001.txt)" -eq 26
check "80 characters a line" sh -c "head -n 25 shots/0001.txt | awk '{ if (length(\$0) != 80) exit 1 }'"
check "the cursor line" test "$(tail -n 1 shots/0001.txt)" = "cursor 24 53"
check "the list's arrow" grep -q -- "--->  FLOOR" shots/0003.txt
check "a graphics snapshot is a PNG" sh -c "head -c 8 shots/0004.png | od -An -c | grep -q 'P   N   G'"

run "$exe" --export-all --output-dir=out my.wad 2>summary.txt
check "the batch exits 0" test $? -eq 0
check "the batch's summary" grep -q "2 files written, 0 failed, 0 pictures skipped" summary.txt
check "a flat file of 5,174 bytes" test "$(stat -c %s out/FLOOR.BMP)" -eq 5174
check "a patch file of 1,094 bytes" test "$(stat -c %s out/DOT.BMP)" -eq $((1078 + 16))
run "$exe" --export-all missing.wad 2>/dev/null
check "a batch without a WAD exits 1" test $? -eq 1
run "$exe" --export-all --light=33 my.wad 2>/dev/null
check "a light level past 32 exits 2" test $? -eq 2
run "$exe" --export-all --colormap=NOSUCH -o light my.wad 2>err.txt
check "a colormap not found exits 1, nothing written" test $? -eq 1 -a ! -e light/DOT.BMP
check "a colormap not found is told in one line" test "$(grep -c 'cannot use --colormap=NOSUCH' err.txt)" -eq 1

# The window lives in a module loaded only when the window is chosen.
check "the program does not link SDL" sh -c "! ldd '$exe' | grep -qi sdl"
if [ -f "$(dirname "$exe")/ombrelle-window.so" ]; then
  mkdir lone && cp "$exe" lone/
  DISPLAY=:99 run lone/ombrelle --frontend=window my.wad </dev/null >/dev/null 2>err.txt
  check "a window without its module exits 2" test $? -eq 2
  check "saying the module would not load" grep -q "cannot load the window front end" err.txt
  out=$(DISPLAY=:99 run lone/ombrelle --keys="Enter Down" my.wad </dev/null 2>err.txt)
  check "the default choice then runs headless" grep -q -- "--->  FLOOR" <<<"$out"
  check "and says why" grep -q "cannot load the window front end.*: running headless" err.txt
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
