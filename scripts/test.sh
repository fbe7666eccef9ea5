#!/usr/bin/env bash
# Sets up, builds every preset and runs the whole test suite: unit tests
# natively, then the end-to-end tests under Wine (the 64-bit twin; they start
# their own Xvfb and Wine prefix, need no display and no input, and leave
# screenshots and logs in build/win64/e2e/).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh native win32 win64
ctest --test-dir build/native --output-on-failure -j2
# Sanitizers: the unit suite under ASan, UBSan and LeakSanitizer, then a
# bounded run of each fuzz target (fixed seed and count of executions).
./scripts/build.sh asan
ctest --test-dir build/asan --output-on-failure -j2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_listing fuzz_smtp_reply
ctest --test-dir build/fuzz --output-on-failure -L fuzz
# The deliverable's imports, manifest and version information.
ctest --test-dir build/win32 -L package --output-on-failure
# The release: two clean builds of one commit compared byte for byte, a
# signed and an unsigned run of scripts/release.sh, and its failures.
ctest --test-dir build/win32 -L release --output-on-failure
# Under Wine: the same checks of the 64-bit twin, the Windows backend's own
# checks, then the end-to-end scenarios. Now and then, rarely, a hidden
# cmd.exe that Wine is asked to start never runs its script, where the same
# start works on the next try: a Wine test that fails is run once more, its
# first failure printed above the second run; failing twice fails the suite.
ctest --test-dir build/win64 -L 'package|backend|e2e' --output-on-failure --repeat until-pass:2 </dev/null
