"""The road of a typical run: Start and its confirmation, the switch-over
script through netsh for the ticked connection, the 30-second countdown on
the Start button, the check of CheckHost (127.0.0.1 in test builds), the
success message, the report mailed to a sink on 127.0.0.1:225, then close."""

import email
import email.policy
import re
import time

from e2e import SmtpSink, expect_equal, main_control

LISTING = "ru-7-operator-static.txt"
NAME = "Подключение по локальной сети"


def start_button(w):
    return main_control(w.refresh(), "btnStart")


def run(s, checks):
    with SmtpSink(port=225) as sink:
        prog = s.start_program(listing=LISTING)
        w = prog.main_window(timeout=90)

        with checks.check("Start asks for confirmation"):
            w.click(text="Запустить")
            box = s.wait_message_box(caption="Подтверждение")
            s.screenshot("confirmation")
            expect_equal((box.text, box.buttons), ("Применить новые настройки?", ["&Да", "&Нет"]), "question")
            box.click(text="Да")
            box.wait_gone()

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

        with checks.check("countdown on the Start button"):
            checks.require("Start asks for confirmation")
            # The caption changes at the first tick, a second after the start.
            seen, deadline = [], time.monotonic() + 5
            while len(seen) < 3:
                b = start_button(w)
                m = re.fullmatch(r"Ждем (\d+) сек", b["text"])
                if m and not b["enabled"]:
                    seen.append(int(m.group(1)))
                    time.sleep(1.5)
                elif seen or time.monotonic() > deadline:
                    raise AssertionError(f"btnStart during the countdown: {b['text']!r}, enabled {b['enabled']}")
            if not (29 >= seen[0] > seen[-1] >= 1):
                raise AssertionError(f"the countdown does not count down: {seen}")
            s.screenshot("countdown")

        with checks.check("success message after the check"):
            checks.require("Start asks for confirmation")
            box = s.wait_message_box(timeout=60, caption="Информация")
            s.screenshot("success")
            expect_equal((box.text, box.buttons), ("Переход на DHCP успешно завершен", ["OK"]), "message")
            b = start_button(w)
            expect_equal((b["text"], b["enabled"]), ("Выполнено", False), "btnStart after the countdown")
            box.click(text="OK")
            box.wait_gone()

        with checks.check("report mailed to the operator"):
            checks.require("success message after the check")
            mail = sink.wait(1, timeout=30)[0]
            expect_equal((mail["from"], mail["to"]), (s.paths.cache("MailFrom"), [s.paths.cache("AutoReportRecipient")]),
                         "envelope")
            msg = email.message_from_bytes(mail["data"], policy=email.policy.default)
            expect_equal(str(msg["Subject"]), "Changing IP to DHCP  198.51.100.23; ", "subject")
            body = msg.get_payload(decode=True).decode("cp1251")
            for line in ("Найдено сетевых соединений: 2.", "Из них 1 было переключено на DHCP",
                         "IP 198.51.100.23; успешно переведен на DHCP.", "Версия ОС:Windows 7"):
                if line not in body:
                    raise AssertionError(f"the report lacks {line!r}: {body!r}")

        w.close()
        with checks.check("closing ends the program, working files deleted"):
            checks.require("Start asks for confirmation")
            expect_equal(prog.wait_exit(30), 0, "exit code")
            expect_equal(sorted(s.working_files()), [], "working files left")
