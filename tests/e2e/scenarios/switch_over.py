"""The road of a typical run: Start and its confirmation, the switch-over
script through netsh for the ticked connection, the 30-second countdown on
the Start button, the check of CheckHost (127.0.0.1 in test builds), the
success message, the report mailed to a sink on 127.0.0.1:225, then close.

The steps are also used by os_and_tray_client and rollback (load_scenario)."""

import email
import email.policy
import re
import time

from e2e import SmtpSink, expect_equal, main_control

LISTING = "ru-7-operator-static.txt"
NAME = "Подключение по локальной сети"
VERSION = "0.1.2.2"
TRAY_NOT_FOUND = "UTM Wintray не найден"


def start_button(w):
    return main_control(w.refresh(), "btnStart")


def expected_report(os_line="Версия ОС:Windows 7", tray_line=TRAY_NOT_FOUND):
    """The report after switching LISTING's one operator connection, in
    Windows-1251; its lines are joined by LF CR."""
    return b"\n\r".join(line.encode("cp1251") for line in (
        "Найдено сетевых соединений: 2.",
        "Из них 1 было переключено на DHCP",
        "IP 198.51.100.23; успешно переведен на DHCP.",
        os_line,
        tray_line,
        "",
        "---",
        "Orvesk Telecom Nelvora Ver. " + VERSION,
    ))


def confirm_start(s, checks, w):
    with checks.check("Start asks for confirmation"):
        w.click(text="Запустить")
        box = s.wait_message_box(caption="Подтверждение")
        s.screenshot("confirmation")
        expect_equal((box.text, box.buttons), ("Применить новые настройки?", ["&Да", "&Нет"]), "question")
        box.click(text="Да")
        box.wait_gone()


def start_to_countdown(s, checks, dump=None):
    """Starts the program over the operator listing, confirms Start and sees
    the countdown begin; the program and its main window."""
    prog = s.start_program(listing=LISTING, dump=dump)
    w = prog.main_window(timeout=90)
    confirm_start(s, checks, w)
    check_countdown(s, checks, w)
    return prog, w


def check_switch_script(s, checks, prog):
    with checks.check("switch-over script runs netsh for the ticked connection"):
        checks.require("Start asks for confirmation")
        calls = prog.wait_netsh_calls(lambda c: c["args"].startswith("int ip set"), count=2)
        expect_equal([c["args"] for c in calls],
                     [f'int ip set address name="{NAME}" source=dhcp', f'int ip set dns name="{NAME}" source=dhcp'],
                     "netsh calls")
        oem = NAME.encode("cp866")
        expect_equal(s.working_files().get("newnetsh.cmd"),
                     b'\n\rnetsh.exe int ip set address name="' + oem + b'" source=dhcp'
                     b'\n\rnetsh.exe int ip set dns name="' + oem + b'" source=dhcp\r\n', "newnetsh.cmd")


def read_countdown(w, count=3, first_within=5):
    """Reads the Start button until `count` countdown captions were seen, some
    1.5 s apart; the numbers seen. The caption changes at the first tick, a
    second after the countdown starts."""
    seen, deadline = [], time.monotonic() + first_within
    while len(seen) < count:
        b = start_button(w)
        m = re.fullmatch(r"Ждем (\d+) сек", b["text"])
        if m and not b["enabled"]:
            seen.append(int(m.group(1)))
            if len(seen) < count:
                time.sleep(1.5)
        elif seen or time.monotonic() > deadline:
            raise AssertionError(f"btnStart during the countdown: {b['text']!r}, enabled {b['enabled']}")
    if not (29 >= seen[0] > seen[-1] >= 1) or sorted(seen, reverse=True) != seen:
        raise AssertionError(f"the countdown does not count down from 29: {seen}")
    return seen


def check_countdown(s, checks, w, name="countdown on the Start button", shot="countdown",
                    requires=("Start asks for confirmation",)):
    with checks.check(name):
        checks.require(*requires)
        read_countdown(w)
        s.screenshot(shot)


def wait_done(w, timeout=45):
    """Waits until the Start button reads "Выполнено"; the button."""
    deadline = time.monotonic() + timeout
    while True:
        b = start_button(w)
        if b["text"] == "Выполнено" or time.monotonic() > deadline:
            return b
        time.sleep(0.5)


def check_success(s, checks, w):
    with checks.check("success message after the check"):
        checks.require("Start asks for confirmation")
        box = s.wait_message_box(timeout=60, caption="Информация")
        s.screenshot("success")
        expect_equal((box.text, box.buttons), ("Переход на DHCP успешно завершен", ["OK"]), "message")
        b = start_button(w)
        expect_equal((b["text"], b["enabled"]), ("Выполнено", False), "btnStart after the countdown")
        box.click(text="OK")
        box.wait_gone()


def check_report_mail(s, checks, sink, report):
    """The one mail: envelope, headers, and a body that is the report, byte for byte."""
    with checks.check("report mailed to the operator"):
        checks.require("success message after the check")
        mail = sink.wait(1, timeout=30)[0]
        recipient = s.paths.cache("AutoReportRecipient")
        expect_equal((mail["from"], mail["to"]), (s.paths.cache("MailFrom"), [recipient]), "envelope")
        msg = email.message_from_bytes(mail["data"], policy=email.policy.default)
        expect_equal([a.addr_spec for a in msg["To"].addresses], [recipient], "To")
        expect_equal([msg[h] for h in ("Cc", "Bcc")], [None, None], "Cc, Bcc")
        expect_equal(str(msg["Subject"]), "Changing IP to DHCP  198.51.100.23; ", "subject")
        expect_equal((msg.get_content_type(), msg.get_content_charset(), msg["Content-Transfer-Encoding"]),
                     ("text/plain", "windows-1251", "base64"), "body's type, charset, encoding")
        # The body is one line: the report, then the CR LF that ends it.
        body, want = msg.get_payload(decode=True), report + b"\r\n"
        if body != want:
            raise AssertionError(f"body: expected {want!r} ({want.decode('cp1251')!r}),\n  got {body!r} "
                                 f"({body.decode('cp1251', errors='replace')!r})")


def close_program(s, checks, prog, w):
    w.close()
    with checks.check("closing ends the program, working files deleted"):
        checks.require("Start asks for confirmation")
        expect_equal(prog.wait_exit(30), 0, "exit code")
        expect_equal(sorted(s.working_files()), [], "working files left")


def run_switch_over(s, checks, report, on_main_window=None):
    """The whole road; on_main_window(w) runs once the main window is up."""
    with SmtpSink(port=225) as sink:
        prog = s.start_program(listing=LISTING)
        w = prog.main_window(timeout=90)
        if on_main_window:
            on_main_window(w)
        confirm_start(s, checks, w)
        check_switch_script(s, checks, prog)
        check_countdown(s, checks, w)
        check_success(s, checks, w)
        check_report_mail(s, checks, sink, report)
        close_program(s, checks, prog, w)
        with checks.check("one mail only"):
            checks.require("report mailed to the operator")
            expect_equal(len(sink.mails), 1, "mails")


def run(s, checks):
    run_switch_over(s, checks, expected_report())
