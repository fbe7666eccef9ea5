#!/usr/bin/python3
"""Start-up benchmark: how long Nelvora.exe (the 64-bit twin, under Wine with
the stand-in netsh) takes from its start to its main window shown, against
how long the dump script's netsh commands take on their own.

    /usr/bin/python3 bench/startup.py [--build-dir build/win64] [--runs 3] [--delay-ms N]

With --extra-files N it compares instead two cases, measured alternately:
Program Files as a new prefix has it, and with N extra files (in
--extra-folders folders, 2,000 by default) that the tray-client search has to
walk through; it prints both start-to-window times and their ratio.

    /usr/bin/python3 bench/startup.py --extra-files 100000 --runs 5

It needs the win64 build (scripts/build.sh win64). It makes a throwaway Wine
prefix (about half a minute) unless --reuse-prefix takes the one that the
e2e tests left in the build folder.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import e2e  # noqa: E402


def dump_script(temp_win):
    """The dump script's bytes, as the program writes them."""
    return (b"netsh.exe int ip show config >" + temp_win + b"netcfg.txt" + b"\n\r" +
            b"netsh.exe int ip dump >" + temp_win + b"restore.txt" + b"\r\n")


def script_alone(s, run_dir, listing, delay_ms):
    """Runs the dump script's commands through cmd with the stand-in, as the
    program would, and returns (wall ms, stand-in ms by its own log)."""
    work = run_dir / "alone"
    work.mkdir()
    for name in ("netsh.exe", "etsh.exe"):
        shutil.copy(s.paths.tool("netsh.exe"), work / name)
    shutil.copy(s.paths.listing(listing), work / "netsh-listing.txt")
    temp_win = (e2e.win_path(work) + "\\").encode("cp1251")
    (work / "dmpnetsh.cmd").write_bytes(dump_script(temp_win))
    env = dict(s.env, NELVORA_STANDIN_LOG=e2e.win_path(work / "netsh-calls.log"))
    if delay_ms:
        env["NELVORA_STANDIN_DELAY_MS"] = str(delay_ms)
    t0 = time.time()
    s.wine(["cmd", "/c", e2e.win_path(work / "dmpnetsh.cmd")], cwd=work, env=env, check=False)
    wall = (time.time() - t0) * 1000
    return wall, standin_span(work / "netsh-calls.log")


def standin_span(log_path):
    """From the first call's start to the last call's end, by the stand-in's log."""
    rows = [line.split("\t") for line in log_path.read_text(encoding="utf-8").splitlines()] if log_path.exists() else []
    if not rows:
        return None
    return max(int(r[1]) for r in rows) - min(int(r[0]) for r in rows)


def start_to_window(s, listing, delay_ms):
    """Starts the program, times it to its main window, closes it; (ms, program)."""
    s.clear_temp()
    prog = s.start_program(listing=listing, delay_ms=delay_ms)
    r = s.driver("wait-window", caption_part=e2e.MAIN_CAPTION, exe=e2e.PROGRAM_EXE, timeout=120000)
    shown = r["found_ms"] - prog.started * 1000
    s.driver("close", hwnd=r["window"]["hwnd"])
    try:
        prog.wait_exit(30)
    except e2e.HarnessError:
        prog.stop()
    return shown, prog


def one_run(s, listing, delay_ms):
    shown, prog = start_to_window(s, listing, delay_ms)
    calls = prog.netsh_calls()
    in_program = (max(c["end"] for c in calls) - min(c["start"] for c in calls)) if calls else None
    alone_wall, alone_standin = script_alone(s, prog.run_dir, listing, delay_ms)
    return {"shown": shown, "netsh_in_program": in_program, "alone": alone_wall, "alone_standin": alone_standin}


class ExtraFiles:
    """The extra files, made once in memory (/dev/shm) and put into Program
    Files as a link to their folder, or taken out again, for each case: the
    cases alternate with the same files, as warm as the page cache keeps
    files on disk. So many files written to the disk would take minutes to
    delete afterwards."""

    def __init__(self, s, files, folders):
        self.link = s.unix_path("C:\\Program Files\\Vendors")
        self.place(False)
        shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
        self.store = Path(tempfile.mkdtemp(prefix="nelvora-bench-files-", dir=shm))
        t0 = time.monotonic()
        made = e2e.fill_tree(self.store, folders, files)
        e2e.log(f"{made} extra files in {folders} folders made in {self.store} in {time.monotonic() - t0:.1f} s")

    def place(self, inside):
        if self.link.is_symlink():
            self.link.unlink()
        elif self.link.exists():
            shutil.rmtree(self.link)
        if inside:
            self.link.symlink_to(self.store, target_is_directory=True)

    def remove(self):
        self.place(False)
        shutil.rmtree(self.store, ignore_errors=True)


def compare(s, args):
    """Start-to-window without and with the extra files, alternately; the rows."""
    extra = ExtraFiles(s, args.extra_files, args.extra_folders)
    try:
        rows = []
        for i in range(args.runs + 1):  # the first round warms Wine's caches and is not counted
            # Each round swaps which case goes first, so that neither always follows the other.
            order = (False, True) if i % 2 == 0 else (True, False)
            times = {}
            for inside in order:
                extra.place(inside)
                times[inside] = start_to_window(s, args.listing, args.delay_ms)[0]
            extra.place(False)
            if i == 0:
                e2e.log(f"warm-up round: {times}")
                continue
            rows.append({"new": times[False], "extra": times[True]})
            e2e.log(f"round {i}: {rows[-1]}")
        return rows
    finally:
        extra.remove()


def print_comparison(rows, files, folders):
    print()
    print(f"start->window in ms     new prefix   +{files} files in {folders} folders   ratio")
    for i, r in enumerate(rows, 1):
        print(f"round {i}                {ms(r['new'])}     {ms(r['extra'])}                      "
              f"{r['extra'] / r['new']:5.2f}")
    new = statistics.median(r["new"] for r in rows)
    extra = statistics.median(r["extra"] for r in rows)
    print(f"median                 {ms(new)}     {ms(extra)}                      {extra / new:5.2f}")


def ms(v):
    return "-" if v is None else f"{v:8.0f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=str(ROOT / "build" / "win64"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--delay-ms", type=int, default=0, help="make every stand-in netsh call this much slower")
    ap.add_argument("--listing", default="ru-7-operator-static.txt")
    ap.add_argument("--reuse-prefix", action="store_true", help="use the e2e tests' prefix in the build folder")
    ap.add_argument("--extra-files", type=int, default=0,
                    help="compare start-up with this many extra files in Program Files against none")
    ap.add_argument("--extra-folders", type=int, default=2000, help="the folders the extra files are spread over")
    args = ap.parse_args()
    paths = e2e.Paths(args.build_dir)
    e2e.check_locale()
    tmp = Path(tempfile.mkdtemp(prefix="nelvora-bench-"))
    try:
        if args.reuse_prefix and e2e.prefix_ready(paths):
            prefix = paths.prefix
        else:
            prefix = tmp / "prefix"
            e2e.prefix_setup(paths, prefix=prefix, out_dir=tmp / "setup")
        if args.extra_files > 0:
            with e2e.Session(paths, prefix, paths.build / "bench") as s:
                rows = compare(s, args)
            print_comparison(rows, args.extra_files, args.extra_folders)
            return 0
        results = []
        with e2e.Session(paths, prefix, paths.build / "bench") as s:
            # A first start warms Wine's caches; it is not counted.
            e2e.log("warm-up run")
            one_run(s, args.listing, args.delay_ms)
            for i in range(args.runs):
                results.append(one_run(s, args.listing, args.delay_ms))
                e2e.log(f"run {i + 1}: {results[-1]}")
        print()
        print("all times in ms             start->window   dump script alone   difference   (stand-in by its log:"
              " in program / alone)")
        for i, r in enumerate(results, 1):
            print(f"run {i}                       {ms(r['shown'])}        {ms(r['alone'])}        "
                  f"{ms(r['shown'] - r['alone'])}      ({ms(r['netsh_in_program'])} / {ms(r['alone_standin'])})")
        shown = statistics.median(r["shown"] for r in results)
        alone = statistics.median(r["alone"] for r in results)
        print(f"median                      {ms(shown)}        {ms(alone)}        {ms(shown - alone)}")
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
