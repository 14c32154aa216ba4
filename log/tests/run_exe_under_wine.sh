#!/bin/bash
# Runs the Windows build of vantrel-log under Wine on a few fixtures, through
# the Wine test kit's run-exe (a 32-bit exe under the emulated 32-bit Wine).
#   run_exe_under_wine.sh PATH/TO/vantrel-log.exe FIXTURE_DIR WORK_DIR
# Exit 77 (skipped, with the reason) when the exe or Wine is not there.
set -u
exe=$(realpath -m "$1") fixtures=$(realpath -m "$2") work=$(realpath -m "$3")
run_exe=$(dirname "$(realpath "$0")")/../../tests/wine/run-exe

if [ ! -f "$exe" ]; then
  echo "SKIP: $exe is not built (cmake --build --preset win64, or win32 for the 32-bit one)"
  exit 77
fi
if [ ! -x /usr/lib/wine/wine64 ]; then
  echo "SKIP: /usr/lib/wine/wine64 is not installed (apt-get install wine64)"
  exit 77
fi

mkdir -p "$work"
failed=0

# expect CODE TEXT -- ARGUMENTS: runs the exe in the fixture folder (relative
# names, so no drive mapping is involved) and checks code and output.
expect() {
  local code=$1 text=$2
  shift 3
  "$run_exe" --prefix "$work/prefix" --cwd "$fixtures" "$exe" "$@" >"$work/out.txt" 2>&1
  local got=$?
  local out
  out=$(tr -d '\r' <"$work/out.txt")
  if grep -q "^run-exe: SKIPPED" <<<"$out"; then
    echo "$out"
    exit 77
  fi
  if [ "$got" != "$code" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: vantrel-log.exe $*: exit $got (want $code), output:"
    echo "$out"
    failed=1
  else
    echo "ok: vantrel-log.exe $*: exit $got, \"$text\""
  fi
}

# Longer than a few of the batches that the judge's thread is handed: a
# 1:1 run of 10,000 lines, one_to_one.txt's lines over and over.
long="$work/long_one_to_one.txt"
{
  head -n 1 "$fixtures/one_to_one.txt"
  for _ in $(seq 2000); do tail -n +2 "$fixtures/one_to_one.txt"; done
} >"$long"

svg=$(realpath -m "$work/charts.svg")
rm -f "$svg"
expect 0 "Verdict: 1:1." -- one_to_one.txt
expect 0 "Verdict: 1:1." -- shells/powershell5.txt
expect 1 "Verdict: not 1:1." -- accelerated.txt
expect 2 "malformed/trimmed_blanks.txt:3: a report line has 57, 58 or 62 bytes" -- malformed/trimmed_blanks.txt
expect 0 "Charts written to" -- wine_run.txt --svg "$svg"
expect 0 "Verdict: 1:1. Every one of the 10000 lines" -- "$long"
# The models' arithmetic gives the host's pixels: every line predicted.
expect 1 '"transfer": {"model": "windows_epp", "predicted_lines": 1, "lag_ms": {"median": 0, "max": 0}, "epp": {"curve": "windows8", "gain": 1.5,' -- --json - models/epp_win8_tick6_150.txt
expect 1 '"transfer": {"model": "windows_epp", "predicted_lines": 1, "lag_ms": {"median": 0, "max": 0}, "epp": {"curve": "windows7", "gain": 2.048,' -- --json - models/epp_win7_tick9_125.txt
expect 1 '"transfer": {"model": "scale", "predicted_lines": 1, "lag_ms": {"median": 0, "max": 0}, "multiplier": {"x": 0.9, "y": 0.8}, "match": "pixel", "shape_error": null}' -- --json - models/scale_x0.9_y0.8.txt
if ! grep -q "</svg>" "$svg" 2>/dev/null; then
  echo "FAIL: no whole SVG at $svg"
  failed=1
fi
exit $failed
