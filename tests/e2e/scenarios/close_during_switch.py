"""Closing while the switch-over runs keeps the way back. The whole session
runs in a network namespace, so the echo gets no answer. During the first
countdown the main window is closed (WM_CLOSE: its title-bar button, Alt+F4)
and then through the taskbar (the application window): each time the box
asks to wait, the program and its files stay and the countdown goes on. A
close during the rollback question is refused too; Yes then replays the
dump byte for byte. During the second countdown a close is refused; after
it the close works and the files go."""

from e2e import PROGRAM_EXE, NetNamespace, expect_equal, expect_from_system, load_scenario

switch_over = load_scenario("switch_over")
rollback = load_scenario("rollback")

WAIT = "Дождитесь окончания проверки сети."
DUMP = (b"\r\n# Interface configuration (before the switch-over)\r\npushd interface ip\r\n"
        b"set address name=\"\x8f\xae\xa4\xaa\xab\xee\xe7\xa5\xad\xa8\xa5\" source=static addr=198.51.100.23\r\n"
        b"popd\r\n")


def refused_close(s, checks, prog, w, name, close, countdown=True):
    """A close that the program answers with the box; afterwards everything is as it was."""
    with checks.check(name):
        checks.require("Start asks for confirmation")
        files = s.working_files()
        expect_equal(sorted(files), sorted(["dmpnetsh.cmd", "netcfg.txt", "newnetsh.cmd", "restore.cmd",
                                            "restore.txt"]), "working files before")
        close()
        box = s.wait_message_box(timeout=30, caption="Информация")
        s.screenshot(name.replace(" ", "-"))
        expect_equal((box.text, box.buttons), (WAIT, ["OK"]), "box")
        box.click(text="OK")
        box.wait_gone()
        expect_equal(prog.running(), True, "the program runs")
        main = w.refresh()
        expect_equal(main.data["visible"], True, "main window visible")
        expect_equal(s.working_files(), files, "working files")
        if countdown:
            switch_over.read_countdown(w, count=2, first_within=3)


def run(s, checks):
    with NetNamespace() as ns:
        s.wrap = ns.wrap
        prog, w = switch_over.start_to_countdown(s, checks, dump=DUMP)

        refused_close(s, checks, prog, w, "close during the first countdown", w.close)
        refused_close(s, checks, prog, w, "close through the taskbar during the first countdown",
                      lambda: s.driver("close", **{"class": "TApplication", "exe": PROGRAM_EXE}))

        with checks.check("rollback question; a close meanwhile is refused"):
            checks.require("close during the first countdown")
            box = rollback.wait_question(s)
            refused_close(s, checks, prog, w, "close during the rollback question", w.close, countdown=False)
            checks.require("close during the rollback question")
            expect_equal(s.find_window(hwnd=box.hwnd) is not None, True, "the question still shown")
            calls = rollback.answer_yes(prog, box)

        with checks.check("Yes replays the dump byte for byte, through the system's netsh"):
            checks.require("rollback question; a close meanwhile is refused")
            expect_equal(calls[0]["args"], f'exec "{s.prefix_temp()}restore.txt"', "exec call")
            expect_equal(prog.exec_copy(), DUMP, "what netsh replayed")
            expect_from_system(s, prog.netsh_calls())

        refused_close(s, checks, prog, w, "close during the second countdown", w.close)

        with checks.check("after the last countdown the close works"):
            checks.require("Yes replays the dump byte for byte, through the system's netsh")
            b = switch_over.wait_done(w)
            expect_equal((b["text"], b["enabled"]), ("Выполнено", False), "btnStart")
            w.close()
            expect_equal(prog.wait_exit(30), 0, "exit code")
            expect_equal(sorted(s.working_files()), [], "working files left")
