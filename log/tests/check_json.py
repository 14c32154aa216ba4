#!/usr/bin/python3
"""vantrel-log --json - over every fixture: a JSON reader takes what it
writes, the fields scripts rely on are there, and the verdict agrees with
the exit code and the model. (The values for the model runs are checked in
log.Models.*.) Then two runs of one fixture: under a file name with bytes
of 0x7F and above, whose JSON must stay ASCII and give the name back; and
with standard output on a full device, which must give exit 2 and the
reason, not the verdict, for the summary, the JSON and --compare alike.

    check_json.py PATH/TO/vantrel-log FIXTURE_DIR

Exit 0 when every check held, 1 when one failed, 2 when it could not run.
"""
import glob
import json
import errno
import os
import shutil
import subprocess
import sys
import tempfile

MODELS = {"identity", "windows_speed", "windows_epp", "scale", "curve", "unknown"}
KINDS = {"timing", "late", "scale", "acceleration", "edge", "no_counts", "other_move",
         "axes_differ", "unexplained"}
CODES = {"1:1": 0, "not 1:1": 1, "none": 1}


def problems_of(exe, path):
    run = subprocess.run([exe, "--json", "-", path], capture_output=True, timeout=60)
    if run.returncode == 2:
        return [] if "/malformed/" in path else [f"exit 2: {run.stderr.decode(errors='replace')}"]
    if "/malformed/" in path:
        return [f"a malformed file gave exit {run.returncode}"]
    if any(b >= 128 for b in run.stdout):
        return ["bytes beyond ASCII"]
    try:
        summary = json.loads(run.stdout)
    except ValueError as e:
        return [f"not JSON ({e}): {run.stdout[:200]!r}"]
    problems = []
    for field in ("verdict", "lines", "judged_lines", "timing_split_lines", "transfer", "causes",
                  "rate_hz", "acceleration_levels_seen"):
        if field not in summary:
            problems.append(f"no {field}")
    if CODES.get(summary.get("verdict")) != run.returncode:
        problems.append(f"verdict {summary.get('verdict')!r} with exit {run.returncode}")
    shares = [c.get("share", -1) for c in summary.get("causes", [])]
    if shares != sorted(shares, reverse=True) or any(not 0 <= s <= 1 for s in shares):
        problems.append(f"shares {shares}")
    for cause in summary.get("causes", []):
        if cause.get("kind") not in KINDS:
            problems.append(f"kind {cause.get('kind')!r}")
        if cause.get("kind") == "scale" and not {"multiplier", "windows_pointer_speed"} <= set(cause):
            problems.append(f"scale without its multiplier: {cause}")
        if cause.get("kind") == "acceleration" and not {"ratio", "acceleration_on"} <= set(cause):
            problems.append(f"acceleration without its range: {cause}")
        if cause.get("kind") == "late" and not cause.get("lag_ms", {}).get("max", 0) > 2:
            problems.append(f"late without a lag beyond 2 ms: {cause}")
        if cause.get("kind") == "late" and summary.get("verdict") == "1:1":
            problems.append("1:1 with a late pointer")
    if not summary.get("judged_lines", 0) <= summary.get("lines", -1):
        problems.append("more lines judged than read")
    transfer = summary.get("transfer", {})
    if transfer.get("model") not in MODELS:
        problems.append(f"model {transfer.get('model')!r}")
    if not 0 <= transfer.get("predicted_lines", -1) <= 1:
        problems.append(f"predicted_lines {transfer.get('predicted_lines')!r}")
    if summary.get("verdict") == "1:1" and transfer.get("model") != "identity":
        problems.append(f"1:1 with the model {transfer.get('model')!r}")
    extra = {"windows_speed": {"mouse_sensitivity", "multiplier", "tick"},
             "scale": {"multiplier"}, "windows_epp": {"epp"}}.get(transfer.get("model"), set())
    if not extra <= set(transfer) or not {"median", "max"} <= set(transfer.get("lag_ms", {})):
        problems.append(f"transfer without its settings: {transfer}")
    rate = summary.get("rate_hz")
    if rate is not None and not {"median", "p1", "p99"} <= set(rate):
        problems.append(f"rate_hz {rate}")
    return problems


def high_byte_name_problems(exe, fixtures):
    """Each byte of 0x7F and above is written as \\u00XX: the name read back
    is its bytes taken as Latin-1, whatever code page or UTF-8 made them."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(os.fsencode(folder), b"run \x7f\xe9\xc3\xa9\xff.txt")
        shutil.copyfile(os.path.join(fixtures, "wine_run.txt"), path)
        run = subprocess.run([exe, "--json", "-", path], capture_output=True, timeout=60)
    if run.returncode != 0 or any(b >= 128 for b in run.stdout):
        return [f"a name with high bytes: exit {run.returncode}, {run.stdout[:200]!r}"]
    try:
        name = json.loads(run.stdout)["file"]
    except (ValueError, KeyError) as e:
        return [f"a name with high bytes: not JSON ({e}): {run.stdout[:200]!r}"]
    if name != path.decode("latin-1"):
        return [f"a name with high bytes read back as {name!r}"]
    return []


def full_output_problems(exe, fixtures):
    after = os.path.join(fixtures, "wine_run.txt")  # 1:1: exit 0 when written
    before = os.path.join(fixtures, "models", "scale_0.75.txt")
    said = f"vantrel-log: cannot write standard output: {os.strerror(errno.ENOSPC)}\n".encode()
    problems = []
    for arguments in ([after], ["--json", "-", after], ["--compare", before, after]):
        with open("/dev/full", "wb") as full:
            run = subprocess.run([exe] + arguments, stdout=full, stderr=subprocess.PIPE,
                                 timeout=60)
        if run.returncode != 2 or run.stderr != said:
            problems.append(f"{' '.join(arguments[:-1]) or 'the summary'} on a full standard"
                            f" output: exit {run.returncode}, {run.stderr!r}")
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    exe, fixtures = sys.argv[1:]
    paths = sorted(glob.glob(os.path.join(fixtures, "**", "*.txt"), recursive=True))
    if not os.access(exe, os.X_OK) or not paths:
        print(f"cannot run {exe} on {fixtures}", file=sys.stderr)
        return 2
    failed = False
    for path in paths:
        for problem in problems_of(exe, path):
            print(f"FAIL: {os.path.relpath(path, fixtures)}: {problem}")
            failed = True
    for problem in high_byte_name_problems(exe, fixtures) + full_output_problems(exe, fixtures):
        print(f"FAIL: {problem}")
        failed = True
    print(f"{len(paths)} fixtures: {'a check failed' if failed else 'every JSON summary holds'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
