#!/bin/sh
# run_under_wine.sh <backend_test.exe> <work folder>
# Runs the backend checks under Wine in a Russian locale, in a prefix of its
# own and on an X display of its own, and prints what they report.
set -u
exe=$1
work=$2
mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8

display=""
n=150
while [ $n -lt 250 ]; do
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=$n; break; fi
  n=$((n + 1))
done
[ -n "$display" ] || { echo "no free X display"; exit 1; }
Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  wineserver -k >/dev/null 2>&1
  kill $xvfb 2>/dev/null
}
trap cleanup EXIT INT TERM
export DISPLAY=:$display
i=0
while [ ! -e /tmp/.X11-unix/X$display ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done

# A new prefix goes on with its first start's work after wineboot returns:
# the checks begin once its wineserver has settled.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >"$work/wineboot.log" 2>&1
  timeout 300 wineserver -w >/dev/null 2>&1
fi

result="$work/result.txt"
rm -f "$result"
cp "$exe" "$work/backend_test.exe"
# A virtual desktop gives the windows activation and focus as on Windows.
# Wine's helper processes keep standard output open: the result goes to a file.
wine explorer /desktop=backend,1024x768 "$(winepath -w "$work/backend_test.exe")" \
  "$(winepath -w "$result")" >"$work/wine.log" 2>&1 </dev/null &
runner=$!
i=0
while [ $i -lt 2400 ]; do
  if [ -f "$result" ] && tail -n 1 "$result" | tr -d '\r' | grep -q -E '^(PASS|FAIL [0-9]+)$'; then break; fi
  sleep 0.1
  i=$((i + 1))
done
kill $runner 2>/dev/null
[ -f "$result" ] || { echo "no result from backend_test.exe"; exit 1; }
tr -d '\r' <"$result"
tail -n 1 "$result" | tr -d '\r' | grep -q '^PASS$'
