"""A mail server that answers DATA with "354" and, in the same write, "250",
then rejects the message with "554". After a successful check the program
shows the success message, then the error report (the answer came out of
turn): the report is never taken for delivered. The program stays usable:
the help window opens and closes, and the main window closes normally."""

from e2e import PROGRAM_EXE, ScriptedSmtp, expect_equal, load_scenario

switch_over = load_scenario("switch_over")

IDOK = 1
EARLY = {"DATA": b"354 go ahead\r\n250 OK\r\n", ".": b"554 5.7.1 Message rejected\r\n"}


def run(s, checks):
    with ScriptedSmtp(EARLY, port=225) as server:
        prog = s.start_program(listing=switch_over.LISTING)
        w = prog.main_window(timeout=90)
        switch_over.confirm_start(s, checks, w)
        switch_over.check_success(s, checks, w)

        with checks.check("error report after the success message"):
            checks.require("success message after the check")
            box = s.wait_message_box(timeout=30, caption="Nelvora")
            s.screenshot("error-report")
            shown = (box.text, box.buttons, any(c.get("icon") for c in box.controls))
            box.click(id=IDOK)  # the system's box: Wine captions its button "ОК", in Cyrillic
            box.wait_gone()
            expect_equal(shown, ('Сервер SMTP ответил не в свой черед: "250 OK"', ["ОК"], True),
                         "text, buttons, icon")

        with checks.check("the session ended at the early reply, nothing delivered"):
            checks.require("error report after the success message")
            recipient = s.paths.cache("AutoReportRecipient")
            expect_equal(server.commands, ["EHLO [127.0.0.1]", f"MAIL FROM:<{s.paths.cache('MailFrom')}>",
                                           f"RCPT TO:<{recipient}>", "DATA"], "commands")
            expect_equal(server.messages, [], "messages")
            expect_equal(server.connections, 1, "connections")

        with checks.check("the program stays usable"):
            checks.require("error report after the success message")
            b = switch_over.start_button(w)
            expect_equal((b["text"], b["enabled"]), ("Выполнено", False), "btnStart")
            expect_equal(w.refresh().data["enabled"], True, "main window enabled")
            w.click(text="Помощь")
            help_ = s.wait_window(timeout=30, **{"class": "TfrmHelp", "exe": PROGRAM_EXE})
            s.screenshot("help-after-error")
            help_.close()
            help_.wait_gone(or_hidden=True)
            expect_equal(w.refresh().data["enabled"], True, "main window enabled after help")
            expect_equal(s.windows(**{"class": "#32770", "exe": PROGRAM_EXE}), [], "message boxes left open")

        switch_over.close_program(s, checks, prog, w)
