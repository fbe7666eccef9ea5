"""The stand-in's dump prints nothing, so restore.txt is empty: there would
be no way back. Start shows the warning instead of the question, and
nothing changes: no `set` reaches netsh, Start stays as it was."""

import time

from e2e import expect_equal, load_scenario

switch_over = load_scenario("switch_over")


def warning_text(s):
    return ("Не удалось сохранить текущие сетевые настройки, поэтому после неудачного переключения их нельзя "
            "было бы восстановить. Переход на DHCP отменен, настройки не изменены.\n\r"
            "Если у Вас возникли вопросы свяжитесь с отделом технической поддержки.\n\r"
            + s.paths.cache("SupportContacts"))


def run(s, checks):
    prog = s.start_program(listing=switch_over.LISTING, dump=b"")
    w = prog.main_window(timeout=90)

    with checks.check("the dump printed nothing"):
        expect_equal(s.working_files().get("restore.txt"), b"", "restore.txt")

    with checks.check("Start shows the warning instead of the question"):
        w.click(text="Запустить")
        box = s.wait_message_box(timeout=30)
        s.screenshot("warning")
        expect_equal((box.caption, box.text, box.buttons), ("Предупреждение", warning_text(s), ["OK"]), "box")
        if not any(c.get("icon") for c in box.controls):
            raise AssertionError("the warning has no icon")
        box.click(text="OK")
        box.wait_gone()

    with checks.check("nothing changed: no set reaches netsh, Start as it was"):
        checks.require("Start shows the warning instead of the question")
        time.sleep(3)  # a script started by mistake would have called netsh by now
        sets = [c["args"] for c in prog.netsh_calls() if c["args"].startswith("int ip set")]
        expect_equal(sets, [], "set calls")
        expect_equal(s.working_files().get("newnetsh.cmd"), b" \r\n", "newnetsh.cmd")
        b = switch_over.start_button(w)
        expect_equal((b["text"], b["enabled"]), ("Запустить", True), "btnStart")

    w.close()
    with checks.check("closing ends the program, working files deleted"):
        expect_equal(prog.wait_exit(30), 0, "exit code")
        expect_equal(sorted(s.working_files()), [], "working files left")
