"""Only the system's netsh runs. The program is started from a folder of
its own (a Downloads folder) that also holds a marker netsh.exe (and
etsh.exe), as does the temporary folder; the stand-in netsh is in the
prefix's system folder. A whole switch-over with its rollback (the session
in a network namespace, so the check fails) runs all three scripts: every
netsh call is the system folder's, run in the system folder, and the
markers never run."""

import shutil

from e2e import NetNamespace, expect_equal, expect_from_system, load_scenario

switch_over = load_scenario("switch_over")
rollback = load_scenario("rollback")

MARKER_RAN = "netsh-marker-ran.txt"


def switch_over_and_back(s, checks, prog, w):
    switch_over.confirm_start(s, checks, w)
    switch_over.check_switch_script(s, checks, prog)

    with checks.check("rollback question, Yes runs restore.cmd"):
        checks.require("Start asks for confirmation")
        rollback.answer_yes(prog, rollback.wait_question(s))

    with checks.check("every netsh call is the system folder's, run in the system folder"):
        calls = prog.netsh_calls()
        expect_equal([c["args"] for c in calls],
                     ["int ip show config", "int ip dump",
                      f'int ip set address name="{switch_over.NAME}" source=dhcp',
                      f'int ip set dns name="{switch_over.NAME}" source=dhcp',
                      f'exec "{s.prefix_temp()}restore.txt"'], "netsh calls")
        expect_from_system(s, calls)


def run(s, checks):
    marker = s.paths.tool("netsh-marker.exe")
    temp = s.temp_dir()
    for name in ("netsh.exe", "etsh.exe"):
        shutil.copy(marker, temp / name)
    try:
        with NetNamespace() as ns:
            s.wrap = ns.wrap
            prog = s.start_program(listing=switch_over.LISTING, exe_in_run_dir=True,
                                   beside={"netsh.exe": marker, "etsh.exe": marker})
            w = None
            with checks.check("main window over the listing of the system's netsh"):
                w = prog.main_window(timeout=90)
            if w is not None:
                switch_over_and_back(s, checks, prog, w)

            with checks.check("the netsh.exe beside the program and in the temporary folder never ran"):
                for folder in (prog.run_dir, temp):
                    for name in ("netsh.exe", "etsh.exe"):
                        expect_equal((folder / name).exists(), True, f"{folder / name} in place")
                    expect_equal((folder / MARKER_RAN).exists(), False, f"{folder / MARKER_RAN}")
                expect_equal((prog.run_dir / "Nelvora.exe").exists(), True, "the program beside the markers")

            if w is not None:
                with checks.check("second countdown ends"):
                    checks.require("rollback question, Yes runs restore.cmd")
                    switch_over.read_countdown(w, count=2)  # until it starts, the button reads "Выполнено"
                    expect_equal(switch_over.wait_done(w)["text"], "Выполнено", "btnStart")
                switch_over.close_program(s, checks, prog, w)
    finally:
        for name in ("netsh.exe", "etsh.exe", MARKER_RAN):
            (temp / name).unlink(missing_ok=True)
