"""One copy at a time. A second Nelvora.exe started while the first counts
down says so and ends with exit code 0 before it runs or touches anything;
the first one's rollback (the session in a network namespace, so the check
fails) still replays its own dump byte for byte."""

from e2e import NetNamespace, expect_equal, expect_from_system, load_scenario

switch_over = load_scenario("switch_over")
rollback = load_scenario("rollback")

FIRST_DUMP = b"pushd interface ip\r\n# the first copy's settings\r\npopd\r\n"
SECOND_DUMP = b"pushd interface ip\r\n# the second copy's settings\r\npopd\r\n"


def run(s, checks):
    with NetNamespace() as ns:
        s.wrap = ns.wrap
        first, w = switch_over.start_to_countdown(s, checks, dump=FIRST_DUMP)
        files = s.working_files()

        with checks.check("a second copy says so and ends with exit code 0"):
            checks.require("countdown on the Start button")
            second = s.start_program(listing=switch_over.LISTING, dump=SECOND_DUMP)
            box = s.wait_message_box(timeout=30, caption="Информация")
            s.screenshot("already-running")
            expect_equal((box.text, box.buttons), ("Программа уже запущена.", ["OK"]), "box")
            if not any(c.get("icon") for c in box.controls):
                raise AssertionError("the box has no icon")
            box.click(text="OK")
            expect_equal(second.wait_exit(30), 0, "exit code")

        with checks.check("the second copy ran nothing and touched no file"):
            checks.require("a second copy says so and ends with exit code 0")
            expect_equal(second.netsh_calls(), [], "the second copy's netsh calls")
            expect_equal(s.working_files(), files, "working files")
            expect_equal(files.get("restore.txt"), FIRST_DUMP, "restore.txt")
            switch_over.read_countdown(w, count=2, first_within=3)

        with checks.check("the first copy's rollback replays its own dump byte for byte"):
            checks.require("countdown on the Start button")
            rollback.answer_yes(first, rollback.wait_question(s))
            expect_equal(first.exec_copy(), FIRST_DUMP, "what netsh replayed")
            expect_from_system(s, first.netsh_calls())

        with checks.check("second countdown ends"):
            checks.require("the first copy's rollback replays its own dump byte for byte")
            switch_over.read_countdown(w, count=2)  # until it starts, the button reads "Выполнено"
            expect_equal(switch_over.wait_done(w)["text"], "Выполнено", "btnStart")
        switch_over.close_program(s, checks, first, w)
