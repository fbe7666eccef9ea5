#!/usr/bin/env bash
# Sets up, builds Nelvora.exe (32-bit, the deliverable) and its 64-bit twin,
# then runs the twin under Wine in a throwaway prefix, with a stand-in netsh
# that lists a sample configuration (ru-7-operator-static.txt).
# On $DISPLAY when set (close the window to end); otherwise under Xvfb, where
# a screenshot is saved and the program is ended after a few seconds.
#   scripts/run.sh [LISTING]   LISTING: a fixture name or a path to a listing (code page 866)
set -euo pipefail
cd "$(dirname "$0")/.."
listing="${1:-ru-7-operator-static.txt}"
./scripts/setup.sh
./scripts/build.sh win32 win64
echo "run: the 32-bit Nelvora.exe is build/win32/Nelvora.exe; starting its 64-bit twin under Wine"
exec /usr/bin/python3 tests/e2e/e2e.py --build-dir build/win64 --source-dir . show --listing "$listing" --seconds 3
