"""The tray-client search in a large Program Files: 100,000 files in 2,000
folders, with utm5_wintray.exe deep inside (a Cyrillic folder on its way).
The search runs on a thread of its own once the window is up: closing the
program right after its window appears ends it at once; then a whole switch-over, whose mailed report names
the tray client's folder.

The tree lives in memory (/dev/shm) behind a link in Program Files: made and
removed in seconds, where so many files written to the disk and deleted
later take minutes. The link and the tree are removed again: the other
scenarios share the prefix."""

import os
import shutil
import tempfile
import time
from pathlib import Path

from e2e import expect_equal, fill_tree, load_scenario, log

switch_over = load_scenario("switch_over")

# The 64-bit twin reads the 64-bit registry view: the 64-bit Program Files.
TREE = "C:\\Program Files\\Vendors\\"
TRAY_DIR = TREE + "Vendor 017\\Клиенты NetUP\\UTM5\\bin\\"
FOLDERS, FILES = 2000, 100000


def run(s, checks):
    link = s.unix_path(TREE)
    if link.is_symlink():
        link.unlink()
    elif link.exists():
        shutil.rmtree(link)
    store = Path(tempfile.mkdtemp(prefix="nelvora-e2e-tree-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None))
    try:
        t0 = time.monotonic()
        fill_tree(store, FOLDERS, FILES)
        link.symlink_to(store, target_is_directory=True)
        tray_dir = s.unix_path(TRAY_DIR)
        tray_dir.mkdir(parents=True)
        (tray_dir / "utm5_wintray.exe").write_bytes(b"MZ")
        log(f"{FILES} files in {FOLDERS} folders under {TREE} ({store}) in {time.monotonic() - t0:.1f} s")

        with checks.check("closing right after start-up ends the program"):
            prog = s.start_program(listing=switch_over.LISTING)
            w = prog.main_window(timeout=90)
            t0 = time.monotonic()
            w.close()  # a driver call of its own: another Wine program started
            expect_equal(prog.wait_exit(15), 0, "exit code")
            log(f"ended {time.monotonic() - t0:.1f} s after the close was asked for")
            expect_equal(sorted(s.working_files()), [], "working files left")

        switch_over.run_switch_over(
            s, checks, switch_over.expected_report(tray_line="UTM Wintray найден в папке " + TRAY_DIR))
    finally:
        t0 = time.monotonic()
        if link.is_symlink():
            link.unlink()
        shutil.rmtree(store, ignore_errors=True)
        log(f"tree removed in {time.monotonic() - t0:.1f} s")

    with checks.check("tree removed"):
        expect_equal((link.exists() or link.is_symlink(), store.exists()), (False, False), "link, tree")
