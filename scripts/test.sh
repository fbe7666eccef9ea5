#!/usr/bin/env bash
# Sets up, builds every preset and runs the whole test suite: unit tests
# natively, then the end-to-end tests under Wine.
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
if [ -f build/win64/CTestTestfile.cmake ]; then
  ctest --test-dir build/win64 --output-on-failure -L e2e
fi
