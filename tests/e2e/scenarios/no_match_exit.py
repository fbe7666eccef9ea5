"""A listing without any operator address: start-up shows the no-match
message instead of the main window; its one button ends the program, and
the working files are gone."""

from e2e import MAIN_CAPTION, PROGRAM_EXE, expect_equal

LISTING = "ru-7-no-operator.txt"


def run(s, checks):
    contacts = s.paths.cache("SupportContacts")
    text = ("Ни одного совпадения по маске IP-адреса не найдено. Программа завершает работу.\n\r"
            "Если у Вас возникли вопросы свяжитесь с отделом технической поддержки.\n\r" + contacts)
    prog = s.start_program(listing=LISTING)
    # Whatever the program shows first: the message, or (wrongly) the main window.
    first = s.wait_first(lambda w: w["class"] == "#32770" or w["caption"].startswith(MAIN_CAPTION),
                         timeout=90, exe=PROGRAM_EXE)
    s.screenshot("first-window")

    with checks.check("no-match message instead of the main window"):
        if first.caption.startswith(MAIN_CAPTION):
            raise AssertionError("the main window was shown")
        expect_equal((first.data["class"], first.caption), ("#32770", "Информация"), "message box")
        expect_equal(first.text, text, "text")
        expect_equal(first.buttons, ["&Выход"], "buttons")
        files = s.working_files()
        expect_equal(files.get("netcfg.txt"), s.paths.listing(LISTING).read_bytes(), "netcfg.txt while it is shown")

    with checks.check("its button ends the program, the working files deleted"):
        if first.caption.startswith(MAIN_CAPTION):
            raise AssertionError("the main window was shown")
        first.click(text="Выход")
        expect_equal(prog.wait_exit(30), 0, "exit code")
        expect_equal(sorted(s.working_files()), [], "working files left")
        if any(c["args"].startswith("int ip set") for c in prog.netsh_calls()):
            raise AssertionError("settings were changed")
