"""Checks how the tests are registered, as ctest lists them from the build directory it runs in
(check_test_limits.py [ctest]):

- every test has a time limit and is told it in TESKAN_TEST_TIMEOUT, which its waits take as their
  patience, so that no wait inside a test gives up while ctest would still let the test run;
- every GoogleTest program whose cases run one by one also runs whole ("whole.<program>"), as a
  developer runs it, so that no case passes only in a process of its own.
"""

import json
import os
import subprocess
import sys


def environment_limit(properties):
    """The value TESKAN_TEST_TIMEOUT is given, or None."""
    found = None
    for entry in properties.get("ENVIRONMENT", []):
        if entry.startswith("TESKAN_TEST_TIMEOUT="):
            found = entry.split("=", 1)[1]
    for entry in properties.get("ENVIRONMENT_MODIFICATION", []):
        if entry.startswith("TESKAN_TEST_TIMEOUT=set:"):
            found = entry.split(":", 1)[1]
    return found


def main():
    ctest = sys.argv[1] if len(sys.argv) > 1 else "ctest"
    listing = subprocess.run([ctest, "--show-only=json-v1"], capture_output=True, text=True, check=True)
    tests = json.loads(listing.stdout)["tests"]
    faults = []
    names = {test["name"] for test in tests}
    programs_of_cases = set()
    for test in tests:
        name = test["name"]
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        timeout = properties.get("TIMEOUT")
        if timeout is None:
            faults.append("%s: no TIMEOUT" % name)
            continue
        told = environment_limit(properties)
        if told is None or float(told) != float(timeout):
            faults.append("%s: TIMEOUT %s, but TESKAN_TEST_TIMEOUT %s" % (name, timeout, told))
        command = test.get("command", [])
        if any(argument.startswith("--gtest_filter=") for argument in command[1:]):
            programs_of_cases.add(os.path.basename(command[0]))
    for program in sorted(programs_of_cases):
        if "whole." + program not in names:
            faults.append("%s: its cases run one by one, but it never runs whole (whole.%s)" % (program, program))
    for fault in faults:
        print(fault)
    print("%d tests checked, %d faults" % (len(tests), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
