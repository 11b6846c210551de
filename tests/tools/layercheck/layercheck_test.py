#!/usr/bin/env python3
"""The layer check refuses each kind of fault in its fixture, naming file and line, and passes
the real tree."""
import subprocess
import sys

checker, fixture, tree = sys.argv[1:4]

EXPECTED = [
    "app/base/base.cpp:5: includes \"top/top.h\" of 'top', which lies above 'base'",
    "app/data/model.h:3: includes the QtWidgets header <QDialog> into 'data', which holds no user interface",
    "app/data/model.h:7: includes the window header \"afx/wnd.h\" into 'data', which holds no user interface",
    "app/base/CMakeLists.txt:2: app_base links app_top, which does not lie below it",
    "tests/app/base/CMakeLists.txt:1: the tests of 'base' link app_data, which lies above it",
    "app/CMakeLists.txt:1: link cycle app_base -> app_top -> app_base",
    "app/CMakeLists.txt:1: link cycle app_base -> app_top -> app_data -> app_base",
    "app/document/beta/beta.cpp:2: includes \"document/alpha/alphasql.h\", a back-end file of the document's "
    "'alpha' topic; topics meet through the core and each other's forwarders",
    "app/document/core.cpp:1: includes \"document/alpha/alphavoj.h\", a back-end file of the document's "
    "'alpha' topic; topics meet through the core and each other's forwarders",
]

failures = []
run = subprocess.run([sys.executable, checker, fixture], capture_output=True, text=True)
lines = run.stdout.splitlines()
if run.returncode != 1:
    failures.append(f"the fixture gave exit status {run.returncode}, expected 1")
for line in EXPECTED:
    if line not in lines:
        failures.append(f"missing refusal: {line}")
refused = [line for line in lines if not line.startswith("layer check:")]
for line in refused:
    if line not in EXPECTED:
        failures.append(f"unexpected refusal: {line}")

real = subprocess.run([sys.executable, checker, tree], capture_output=True, text=True)
if real.returncode != 0:
    failures.append("the tree itself is refused:\n" + real.stdout)

for failure in failures:
    print(failure)
if failures:
    print("output on the fixture:\n" + run.stdout + run.stderr)
    sys.exit(1)
print("layer check: fixture refused as expected; tree accepted")
