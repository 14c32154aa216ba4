#!/usr/bin/python3
"""The mutation check: one-line changes that a test binary must catch.

    run_mutations.py --source DIR --work DIR [--table FILE] [--target NAME]
                     [--only TEXT] [--cmake CMAKE] [--workers N]

A table (mutations.tsv beside this script, for core/ and the unit tests;
log_mutations.tsv for log/ and vantrel-log's tests) lists the changes:
file, the original text, its replacement, and what the change would
break. Each change is made to a scratch copy of the tree, only the
unit-test target is built there (one build directory per copy, without the
sanitizers, so that a change costs one compile and one link), and the unit
tests run, up to their first failure. A change is caught when they fail,
crash or hang. Several workers (one per CPU unless --workers says), each
with its copy and build in WORK/workerN, take the changes in turn.

Rows marked "equivalent" are changes that nothing can observe; they stay in
the table with the reason and are not run, but their original text must
still be found, so that the table follows the code.

Exit code: 0 every change caught, 1 a change survived, 2 the check could not
be done (a listed text not found exactly once, a change that does not
compile, a tree whose unit tests fail unchanged, a failed configure).
"""

import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# A hung test binary counts as caught; the unchanged tests take well under a second.
RUN_TIMEOUT = 120
# What the scratch copy leaves out: build trees and the repository itself.
SKIP_DIRS = {".git", "build"}


class CannotRun(Exception):
    pass


def log(message):
    print(message, flush=True)


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


class Mutation:
    def __init__(self, row, kind, path, original, replacement, note):
        self.row, self.kind, self.path = row, kind, path
        self.original, self.replacement, self.note = original, replacement, note
        self.line = 0

    def where(self):
        return f"{self.path}:{self.line}"


def read_table(table, source):
    mutations = []
    name = os.path.basename(table)
    with open(table, encoding="ascii") as f:
        for row, text in enumerate(f, 1):
            text = text.rstrip("\n")
            if not text.strip() or text.startswith("#"):
                continue
            fields = text.split("\t")
            if len(fields) != 5 or fields[0] not in ("mutant", "equivalent"):
                raise CannotRun(f"{name}:{row}: want 5 tab-separated fields, the first"
                                f" 'mutant' or 'equivalent'; got {len(fields)}")
            kind, path, original, replacement, note = fields
            mutations.append(Mutation(row, kind, path, unescape(original), unescape(replacement),
                                      note))
    for m in mutations:
        try:
            with open(os.path.join(source, m.path), encoding="ascii") as f:
                text = f.read()
        except OSError as e:
            raise CannotRun(f"{name}:{m.row}: {e}")
        count = text.count(m.original)
        if count != 1:
            raise CannotRun(f"{name}:{m.row}: the original text is found {count} times in"
                            f" {m.path}, not once: {m.original!r}")
        m.line = text[:text.index(m.original)].count("\n") + 1
    return mutations


def sync_tree(source, copy):
    """Makes copy hold what source holds, touching only the files that
    differ, so that the scratch build rebuilds only what changed. Build
    trees (this one's included) stay out of it."""
    os.makedirs(copy, exist_ok=True)
    for root, dirs, files in os.walk(source):
        relative = os.path.relpath(root, source)
        dirs[:] = [d for d in dirs
                   if not (relative == "." and d in SKIP_DIRS)
                   and not os.path.exists(os.path.join(root, d, "CMakeCache.txt"))
                   and not os.path.samefile(os.path.join(root, d), os.path.dirname(copy))]
        target = os.path.join(copy, relative)
        os.makedirs(target, exist_ok=True)
        wanted = set(dirs) | set(files)
        for name in os.listdir(target):
            if name not in wanted:
                path = os.path.join(target, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        for name in files:
            src, dst = os.path.join(root, name), os.path.join(target, name)
            if not os.path.isfile(dst) or not filecmp.cmp(src, dst, shallow=False):
                # A fresh time stamp, not the source's: a copy left changed
                # by a run that was stopped has objects newer than the
                # source's old stamp, which the build would keep.
                shutil.copy(src, dst)


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)


def build(args, build_dir, jobs):
    result = run([args.cmake, "--build", build_dir, "--target", args.target, "-j", str(jobs)])
    return result.returncode == 0, result.stdout.decode(errors="replace")


def find_binary(build_dir, target):
    """The target's executable, wherever its folder put it in the build tree."""
    for root, dirs, files in os.walk(build_dir):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        if target in files:
            return os.path.join(root, target)
    raise CannotRun(f"{target} was built but is not found under {build_dir}")


def run_tests(binary, fail_fast=False):
    """Returns None when the tests pass, else what failed. fail_fast stops at
    the first failing test: for a change, one failure is enough."""
    command = [binary, "--gtest_brief=1"] + (["--gtest_fail_fast"] if fail_fast else [])
    try:
        result = run(command, timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return f"hung for {RUN_TIMEOUT} s"
    if result.returncode == 0:
        return None
    output = result.stdout.decode(errors="replace")
    failed = sorted(set(re.findall(r"^\[  FAILED  \] ([\w/.]+)", output, re.M)))
    if failed:
        return f"{len(failed)} failed: {', '.join(failed)}"
    return f"exit code {result.returncode}, no test named (a crash?)"


class Worker:
    """One scratch copy of the tree and its build folder. Changes run side
    by side in several workers, each in its own copy, so that a change in
    one cannot leak into another's build."""

    def __init__(self, args, source, folder, jobs):
        self.args, self.source, self.jobs = args, source, jobs
        self.copy, self.build_dir = os.path.join(folder, "src"), os.path.join(folder, "build")
        self.binary = None

    def prepare(self):
        """Syncs the copy, configures and builds it unchanged, and checks
        that its tests pass; raises CannotRun otherwise."""
        sync_tree(self.source, self.copy)
        if not os.path.exists(os.path.join(self.build_dir, "CMakeCache.txt")):
            # No sanitizers and no optimisation: the fastest build that runs the tests.
            result = run([self.args.cmake, "-G", "Ninja", "-S", self.copy, "-B", self.build_dir,
                          "-DCMAKE_BUILD_TYPE=", "-DVANTREL_SANITIZE=OFF"])
            if result.returncode != 0:
                raise CannotRun("configure of the scratch copy failed:\n"
                                + result.stdout.decode(errors="replace"))
        ok, output = build(self.args, self.build_dir, self.jobs)
        if not ok:
            raise CannotRun("the unchanged scratch copy does not build:\n" + output)
        self.binary = find_binary(self.build_dir, self.args.target)
        problem = run_tests(self.binary)
        if problem:
            raise CannotRun(f"the unit tests fail without any change: {problem}")

    def try_change(self, m):
        """Makes the change, builds and tests; the original is back after
        -> what failed, or None when the change survived."""
        path = os.path.join(self.copy, m.path)
        with open(path, encoding="ascii") as f:
            original = f.read()
        try:
            with open(path, "w", encoding="ascii") as f:
                f.write(original.replace(m.original, m.replacement, 1))
            ok, output = build(self.args, self.build_dir, self.jobs)
            if not ok:
                raise CannotRun(f"{os.path.basename(self.args.table)}:{m.row}: the change to"
                                f" {m.where()} does not compile:\n{output}")
            return run_tests(self.binary, fail_fast=True)
        finally:
            # A fresh time stamp, so that the next build compiles it again.
            with open(path, "w", encoding="ascii") as f:
                f.write(original)


def run_workers(workers, mutants):
    """Each worker takes the next change until none are left -> {row: what
    failed, or None}. The first CannotRun stops every worker and is raised."""
    results, errors = {}, []
    pending = list(reversed(mutants))
    lock = threading.Lock()

    def work(worker):
        try:
            worker.prepare()
            while True:
                with lock:
                    if errors or not pending:
                        return
                    m = pending.pop()
                problem = worker.try_change(m)
                with lock:
                    results[m.row] = problem
                    if problem:
                        log(f"  caught   {m.where()}: {m.note} ({problem})")
                    else:
                        log(f"  SURVIVED {m.where()}: {m.note}\n"
                            f"           {m.original!r} -> {m.replacement!r}")
        except CannotRun as e:
            with lock:
                errors.append(e)

    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


def default_workers():
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:
        return os.cpu_count() or 1


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True, help="the source tree (the repository)")
    parser.add_argument("--work", required=True, help="scratch folder: the copies and their builds")
    parser.add_argument("--table", default=os.path.join(HERE, "mutations.tsv"),
                        help="the table of changes (default: mutations.tsv, for core/)")
    parser.add_argument("--target", default="vantrel_tests", help="the test binary's target")
    parser.add_argument("--only", help="run only the changes whose row mentions this text")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--workers", type=int, default=default_workers(),
                        help="changes tried side by side, each in its own copy"
                             " (default: one per CPU)")
    args = parser.parse_args()
    started = time.monotonic()
    source, work = os.path.abspath(args.source), os.path.abspath(args.work)

    try:
        mutations = read_table(os.path.abspath(args.table), source)
        if args.only:
            mutations = [m for m in mutations
                         if args.only in f"{m.path}\t{m.original}\t{m.replacement}\t{m.note}"]
        equivalent = [m for m in mutations if m.kind == "equivalent"]
        mutants = [m for m in mutations if m.kind == "mutant"]
        count = max(1, min(args.workers, len(mutants)))
        log(f"mutation: {len(mutations)} changes listed, {len(equivalent)} equivalent (not run),"
            f" {len(mutants)} to run in {count} worker(s)")
        for m in equivalent:
            log(f"  equivalent {m.where()}: {m.note}")
        # Each worker compiles with its share of the CPUs.
        jobs = max(1, args.workers // count)
        workers = [Worker(args, source, os.path.join(work, f"worker{k}"), jobs)
                   for k in range(1, count + 1)]
        results = run_workers(workers, mutants)
    except CannotRun as e:
        log(f"ERROR: {e}")
        return 2

    survived = [m for m in mutants if results.get(m.row) is None]
    for m in survived:
        log(f"  survived: {m.where()}: {m.note}")
    log(f"mutation: {len(mutants) - len(survived)} of {len(mutants)} changes caught,"
        f" {len(survived)} survived, {len(equivalent)} equivalent not run;"
        f" {time.monotonic() - started:.0f} s in {count} worker(s) (scratch builds without"
        f" sanitizers in {work})")
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
