#!/usr/bin/env bash
# The BMP export of all of freedoom2.wad, compared file by file with the
# stored sums: every BMP of a picture that fits the screen stays byte for
# byte what the screen shows.
#
# The sums hold for one release of the WAD only; another release skips
# (exit 77) and says so, rather than failing on every file.
set -u
exe=${OMBRELLE:?}
golden=$(realpath "${GOLDEN:?}")
wad=/usr/share/games/doom/freedoom2.wad
wadSum=c72de2af7e2d0c17f6213e751a167e2f1913278aaf37ae6957854fe3cd6588ca

if [ ! -f "$wad" ]; then
  echo "skipped: $wad is not installed"
  exit 77
fi
actual=$(sha256sum "$wad" | cut -d' ' -f1)
if [ "$actual" != "$wadSum" ]; then
  echo "skipped: $wad is another release (SHA-256 $actual, the sums are for $wadSum)"
  exit 77
fi

if [ ! -f "$golden" ]; then
  echo "FAILED: no golden sums at $golden"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fresh folder without COLOR.PAL: the colours come from the WAD's PLAYPAL.
cd "$work"
# Some seconds as built, a minute at most under the sanitizers.
timeout -k 5 120 "$exe" --export-all --output-dir=out "$wad" 2>summary.txt
code=$?
if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
  echo "FAILED: the batch was still running after 120 s"; exit 1
fi
if [ "$code" -ne 0 ]; then
  echo "FAILED: the batch did not exit 0"; cat summary.txt; exit 1
fi
(cd out && find . -type f -printf '%P\0' | xargs -0 sha256sum --) | LC_ALL=C sort -k2 >written.sha256
LC_ALL=C sort -k2 "$golden" >expected.sha256
if ! diff expected.sha256 written.sha256 >differences.txt; then
  echo "FAILED: the files differ from the golden sums (< expected, > written):"
  head -n 40 differences.txt
  echo "$(grep -c '^<' differences.txt) expected lines missing or changed, $(grep -c '^>' differences.txt) written lines new or changed"
  exit 1
fi
echo "ok: $(wc -l <written.sha256) files identical to the golden sums"
