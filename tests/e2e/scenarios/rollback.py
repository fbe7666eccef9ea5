"""The check fails and the settings are rolled back. The whole Wine session
(wineserver, its helpers, the program) runs in a network namespace whose
loopback is down, so the echo to CheckHost (127.0.0.1) cannot be sent. After
Start and the countdown the system box asks whether to roll back; Yes runs
restore.cmd (netsh replays restore.txt) and a second countdown that ends in
"Выполнено" and nothing else. During that countdown the help window is
opened, closed and opened again."""

import time

from e2e import PROGRAM_EXE, NetNamespace, expect_equal, load_scenario, wine_processes

switch_over = load_scenario("switch_over")

QUESTION = "Настройки применились, но сеть недоступна\n\rБудем возвращать настройки обратно?"
IDYES, IDNO = 6, 7
HELP_LINES = 82


def wait_question(s):
    """The rollback question, once the check has failed."""
    box = s.wait_message_box(timeout=60, caption="Подтверждение")
    expect_equal(box.text, QUESTION, "question")
    return box


def answer_yes(prog, box):
    """Yes to the rollback question: the box goes and restore.cmd runs;
    the netsh calls so far, once its exec has come."""
    box.click(id=IDYES)
    box.wait_gone()
    return prog.wait_netsh_calls(lambda c: c["args"].startswith("exec"), timeout=30)


def visible_windows(s):
    """The program's visible top-level windows but the application window
    (TApplication: shown, with no size, for the taskbar button)."""
    return [(w["class"], w["caption"]) for w in s.windows(exe=PROGRAM_EXE) if w["class"] != "TApplication"]


def check_help_window(s, checks, w, during):
    """Help opened during the countdown (the check named `during`): over the
    main window, modal, the countdown going on behind it; closing hides it, a
    second click shows it."""
    help_ = None
    with checks.check("help window opens over the main window"):
        checks.require(during)
        w.click(text="Помощь")
        help_ = s.wait_window(timeout=30, **{"class": "TfrmHelp", "exe": PROGRAM_EXE})
        s.screenshot("help-window")
        expect_equal((help_.caption, help_.data["visible"]), ("Помощь", True), "caption, visible")
        expect_equal((help_.data["client"]["w"], help_.data["client"]["h"]), (649, 322), "client area")
        expect_equal(help_.data["owner"], w.hwnd, "owner")
        main, r = w.refresh(), help_.data["rect"]
        m = main.data["rect"]
        centre = (r["x"] + r["w"] // 2, r["y"] + r["h"] // 2)
        main_centre = (m["x"] + m["w"] // 2, m["y"] + m["h"] // 2)
        if abs(centre[0] - main_centre[0]) > 2 or abs(centre[1] - main_centre[1]) > 2:
            raise AssertionError(f"help window centred at {centre}, the main window at {main_centre}")
        expect_equal(main.data["enabled"], False, "main window enabled while help is shown")

    with checks.check("help text: 82 lines"):
        checks.require("help window opens over the main window")
        memo = help_.one(id=100)
        expect_equal(memo["class"].lower(), "edit", "mmoHelp's class")
        lines = memo["text"].split("\r\n")
        expect_equal(len(lines), HELP_LINES, "line count")
        expect_equal(lines[:2], ["Требования", "================="], "first lines")
        expect_equal(lines[-3:], ["[+] - добавлена функция.", "[-] - убрана функция.",
                                  "[*] - дополнено, исправлено."], "legend")

    with checks.check("countdown goes on behind the help window"):
        checks.require("help window opens over the main window")
        seen = switch_over.read_countdown(w, count=2, first_within=0)
        expect_equal(s.find_window(hwnd=help_.hwnd).data["visible"], True, "help still shown")
        if seen[1] >= seen[0]:
            raise AssertionError(f"the caption did not change behind the help window: {seen}")

    with checks.check("closing hides the help window; a second click shows it again"):
        checks.require("help window opens over the main window")
        help_.close()
        gone = s.driver("wait-gone", hwnd=help_.hwnd, timeout=10000, or_hidden=True)
        expect_equal(gone["exists"], True, "the help window still exists")
        expect_equal(s.find_window(hwnd=help_.hwnd).data["visible"], False, "help visible after close")
        expect_equal(w.refresh().data["enabled"], True, "main window enabled after close")
        w.click(text="Помощь")
        again = s.wait_window(timeout=30, **{"class": "TfrmHelp", "exe": PROGRAM_EXE})
        expect_equal(again.hwnd, help_.hwnd, "the same window")
        s.screenshot("help-window-again")
        again.close()
        again.wait_gone(or_hidden=True)


def run(s, checks):
    with NetNamespace() as ns:
        s.wrap = ns.wrap
        prog = s.start_program(listing=switch_over.LISTING)
        w = prog.main_window(timeout=90)

        with checks.check("Wine runs in the namespace without a network"):
            procs = wine_processes(s.prefix)
            outside = [p for p in procs if not ns.holds(p)]
            if prog.proc.pid not in procs or len(procs) < 3 or outside:
                raise AssertionError(f"Wine processes {procs}, the program {prog.proc.pid}, outside {outside}")
            expect_equal([k[3:] for k in ns.counters() if k.startswith("tx:")], ["lo"], "interfaces")

        switch_over.confirm_start(s, checks, w)
        switch_over.check_switch_script(s, checks, prog)
        switch_over.check_countdown(s, checks, w)

        with checks.check("rollback question after the failed check"):
            # Outside the namespace the echo succeeds: no question to wait for.
            checks.require("Start asks for confirmation", "Wine runs in the namespace without a network")
            box = s.wait_message_box(timeout=60, caption="Подтверждение")
            s.screenshot("rollback-question")
            counters_at_question = ns.counters()
            expect_equal(box.text, QUESTION, "text")
            expect_equal([c["id"] for c in box.controls if c["class"].lower() == "button" and c["visible"]],
                         [IDYES, IDNO], "buttons")
            if not any(c.get("icon") for c in box.controls):
                raise AssertionError("the question has no icon")
            b = switch_over.start_button(w)
            expect_equal((b["text"], b["enabled"]), ("Выполнено", False), "btnStart while asking")
            yes_at = time.monotonic()
            box.click(id=IDYES)
            box.wait_gone()

        with checks.check("Yes runs restore.cmd: netsh replays restore.txt"):
            checks.require("rollback question after the failed check")
            temp = s.prefix_temp()
            calls = prog.wait_netsh_calls(lambda c: c["args"].startswith("exec"), timeout=30)
            expect_equal([(c["exe"], c["args"]) for c in calls], [("netsh.exe", f'exec "{temp}restore.txt"')],
                         "rollback call")

        check_second = "second countdown on the Start button"
        switch_over.check_countdown(s, checks, w, name=check_second, shot="second-countdown",
                                    requires=("Yes runs restore.cmd: netsh replays restore.txt",))
        check_help_window(s, checks, w, during=check_second)

        with checks.check("second countdown ends with Выполнено and nothing else"):
            checks.require("rollback question after the failed check", check_second)
            b = switch_over.wait_done(w)
            took = time.monotonic() - yes_at
            expect_equal((b["text"], b["enabled"]), ("Выполнено", False), "btnStart at the end")
            # Thirty ticks of a second each.
            if not 29 <= took <= 40:
                raise AssertionError(f"the second countdown took {took:.1f} s")
            # A box (another question, an error of a mail that cannot go) would come at once.
            time.sleep(4)
            s.screenshot("done")
            expect_equal(visible_windows(s), [("TfrmMain", w.caption)], "the program's visible windows")
            b = switch_over.start_button(w)
            expect_equal((b["text"], b["enabled"]), ("Выполнено", False), "btnStart afterwards")
            expect_equal([c["args"] for c in prog.netsh_calls()][2:],
                         [f'int ip set address name="{switch_over.NAME}" source=dhcp',
                          f'int ip set dns name="{switch_over.NAME}" source=dhcp',
                          f'exec "{s.prefix_temp()}restore.txt"'], "netsh calls after start-up")

        with checks.check("nothing sent, no connection tried after the check"):
            checks.require("rollback question after the failed check")
            now = ns.counters()
            sent = {k: v for k, v in now.items() if k.startswith("tx:") or k == "Ip:OutRequests"}
            expect_equal(set(sent.values()), {0}, f"packets sent {sent}")
            changed = {k: (counters_at_question[k], v) for k, v in now.items() if counters_at_question.get(k) != v}
            expect_equal(changed, {}, "counters changed since the question")

        switch_over.close_program(s, checks, prog, w)
