#!/usr/bin/env python3
"""Runs a build folder's tests and prints what each cost in processor time.

Usage: test-costs.py [-j JOBS] [-R REGEX] [--tsv FILE] BUILD

ctest reports each test's wall time only, and on a busy machine or in a
parallel run that says little about what the test costs two cores. This runs
the tests ctest would run (ctest --show-only=json-v1, filtered by REGEX like
ctest -R), each with its ctest command, folder, environment and time limit,
JOBS at a time (fixture set-ups first, the tests that need them after, the
rest by their COST, costliest first), and reads each one's user and system
time from the kernel when it ends: that covers every process the test waited
for (compilers under a builder test, the children of a process test). The
environment of this script is the tests' own, as under ctest: run it with
the sanitizer options scripts/test gives the stage measured.

Prints the tests by processor time, with wall time and outcome, and the
totals; --tsv also writes them as tab-separated lines. Exits 1 when a test
failed (as ctest would count it: exit status, pass and skip patterns).
"""

import argparse
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time


def ctest_tests(build, regex):
    run = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                         check=True)
    tests = []
    for test in json.loads(run.stdout)["tests"]:
        if regex and not re.search(regex, test["name"]):
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if properties.get("DISABLED") or "command" not in test:
            continue
        tests.append((test["name"], test["command"], properties))
    return tests


def order(tests):
    """Fixture set-ups first, then the others, each group costliest first by COST."""
    def key(test):
        _, _, properties = test
        return (0 if properties.get("FIXTURES_SETUP") else 1, -float(properties.get("COST", 0)))
    return sorted(tests, key=key)


def outcome(properties, status, output):
    """'passed', 'skipped' or 'failed', as ctest decides it."""
    skip_code = properties.get("SKIP_RETURN_CODE")
    if skip_code is not None and status == int(skip_code):
        return "skipped"
    if any(re.search(p, output) for p in properties.get("SKIP_REGULAR_EXPRESSION", [])):
        return "skipped"
    if properties.get("PASS_REGULAR_EXPRESSION"):
        passed = any(re.search(p, output) for p in properties["PASS_REGULAR_EXPRESSION"])
    else:
        passed = status == 0
    if any(re.search(p, output) for p in properties.get("FAIL_REGULAR_EXPRESSION", [])):
        passed = False
    if properties.get("WILL_FAIL"):
        passed = not passed
    return "passed" if passed else "failed"


def run_test(test):
    """(name, cpu seconds, wall seconds, outcome) of one test run to its end."""
    name, command, properties = test
    environment = dict(os.environ)
    for assignment in properties.get("ENVIRONMENT", []):
        variable, _, value = assignment.partition("=")
        environment[variable] = value
    limit = float(properties.get("TIMEOUT", 1500))
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=properties.get("WORKING_DIRECTORY"), env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    chunks = []
    reader = threading.Thread(target=lambda: chunks.append(process.stdout.read()))
    reader.start()
    timer = threading.Timer(limit, lambda: os.killpg(process.pid, signal.SIGKILL))
    timer.start()
    # wait4 gives the test's own times and those of every descendant it waited for.
    _, status, usage = os.wait4(process.pid, 0)
    timer.cancel()
    reader.join()
    process.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - started
    output = b"".join(chunks).decode(errors="replace")
    result = outcome(properties, process.returncode, output)
    if wall >= limit:
        result = "timeout"
    return name, usage.ru_utime + usage.ru_stime, wall, result, output


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1, dest="jobs")
    parser.add_argument("-R", dest="regex")
    parser.add_argument("--tsv")
    parser.add_argument("build")
    args = parser.parse_args(argv)
    tests = order(ctest_tests(args.build, args.regex))
    setups = [t for t in tests if t[2].get("FIXTURES_SETUP")]
    others = [t for t in tests if not t[2].get("FIXTURES_SETUP")]
    rows = []
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        # A set-up's fixture is ready before the tests that need it start.
        for group in (setups, others):
            for name, cpu, wall, result, output in pool.map(run_test, group):
                rows.append((cpu, wall, name, result))
                if result in ("failed", "timeout"):
                    print(f"== {name} {result}:\n{output[-4000:]}", file=sys.stderr)
    rows.sort(reverse=True)
    print(f"{'cpu':>9} {'wall':>9}  test")
    for cpu, wall, name, result in rows:
        print(f"{cpu:9.1f} {wall:9.1f}  {name}{'' if result == 'passed' else '  (' + result + ')'}")
    print(f"{sum(r[0] for r in rows):9.1f} {time.monotonic() - started:9.1f}  total of {len(rows)} tests "
          f"({sum(r[1] for r in rows):.1f} s of test wall time)")
    if args.tsv:
        with open(args.tsv, "w") as out:
            for cpu, wall, name, result in rows:
                out.write(f"{name}\t{cpu:.2f}\t{wall:.2f}\t{result}\n")
    return 1 if any(r[3] in ("failed", "timeout") for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
