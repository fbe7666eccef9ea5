"""The tray-client search in a large Program Files: 100,000 files in 2,000
folders, with utm5_wintray.exe deep inside (a Cyrillic folder on its way).
The search runs beside start-up: closing the program right after its window
appears ends it at once; then a whole switch-over, whose mailed report names
the tray client's folder. The tree is removed again: the other scenarios
share the prefix."""

import shutil
import time

from e2e import expect_equal, fill_tree, load_scenario, log

switch_over = load_scenario("switch_over")

# The 64-bit twin reads the 64-bit registry view: the 64-bit Program Files.
TREE = "C:\\Program Files\\Vendors\\"
TRAY_DIR = TREE + "Vendor 017\\Клиенты NetUP\\UTM5\\bin\\"
FOLDERS, FILES = 2000, 100000


def run(s, checks):
    tree = s.unix_path(TREE)
    if tree.exists():
        shutil.rmtree(tree)
    try:
        t0 = time.monotonic()
        fill_tree(tree, FOLDERS, FILES)
        tray_dir = s.unix_path(TRAY_DIR)
        tray_dir.mkdir(parents=True)
        (tray_dir / "utm5_wintray.exe").write_bytes(b"MZ")
        log(f"{FILES} files in {FOLDERS} folders under {TREE} in {time.monotonic() - t0:.1f} s")

        with checks.check("closing right after start-up ends the program"):
            prog = s.start_program(listing=switch_over.LISTING)
            w = prog.main_window(timeout=90)
            w.close()
            expect_equal(prog.wait_exit(15), 0, "exit code")
            expect_equal(sorted(s.working_files()), [], "working files left")

        switch_over.run_switch_over(
            s, checks, switch_over.expected_report(tray_line="UTM Wintray найден в папке " + TRAY_DIR))
    finally:
        shutil.rmtree(tree, ignore_errors=True)

    with checks.check("tree removed"):
        expect_equal(tree.exists(), False, "the tree is gone")
