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
if [ -f build/win64/CTestTestfile.cmake ]; then
  ctest --test-dir build/win64 -L e2e --output-on-failure </dev/null
fi
