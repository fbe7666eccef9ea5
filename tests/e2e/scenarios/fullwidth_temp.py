"""A temporary folder that a best-fit conversion would turn into cmd syntax:
TEMP and TMP (the user's environment in the registry) name the folder
q＂&echo x＞f&＂, with a fullwidth quote, ampersand and greater-than sign; best
fit makes them q"&echo x>f&", and cmd would run `echo x>f`. No command of its
making runs (no file f appears anywhere in the prefix or the run folder), and
the program either works from the folder's short form or ends with the
write-failure message naming the folder. The user's settings are restored."""

import os

from e2e import MAIN_CAPTION, PROGRAM_EXE, expect_equal, load_scenario, log

switch_over = load_scenario("switch_over")

NAME = "q＂&echo x＞f&＂"
ENV_KEY = r"HKCU\Environment"
WRITE_FAILURE = "Какие-то проблемы с записью временного файла.\n\rПопробуйте перезапустить программу"
NOTE = "Папку временных файлов нельзя безопасно указать в командном файле: "


def files_named_f(*roots):
    found = set()
    for root in roots:
        for folder, _, names in os.walk(root):
            if "f" in names:
                found.add(os.path.join(folder, "f"))
    return found


def set_temp(s, value):
    for name in ("TEMP", "TMP"):
        s.wine(["reg", "add", ENV_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f"])


def run(s, checks):
    usual = s.prefix_temp().rstrip("\\")
    odd = s.temp_dir() / NAME
    odd.mkdir()
    odd_win = usual + "\\" + NAME + "\\"
    drive_c = s.prefix / "drive_c"
    before = files_named_f(drive_c, s.out)
    try:
        set_temp(s, odd_win.rstrip("\\"))
        prog = s.start_program(listing=switch_over.LISTING)
        first = s.wait_first(lambda w: w["class"] == "#32770" or w["caption"].startswith(MAIN_CAPTION),
                             timeout=90, exe=PROGRAM_EXE)
        s.screenshot("first-window")
        worked = first.caption.startswith(MAIN_CAPTION)

        if worked:
            with checks.check("works from the short form of the folder"):
                script = (odd / "dmpnetsh.cmd").read_bytes()
                short = script.split(b">\"", 1)[1].split(b"netcfg.txt\"", 1)[0].decode("cp866")
                log(f"the scripts carry the folder as {short!r}")
                if short == odd_win or any(ch in short for ch in '"%＂＆＞'):
                    raise AssertionError(f"the scripts carry {short!r}")
                t = short.encode("cp866")
                expect_equal(script, b'netsh.exe int ip show config >"' + t + b'netcfg.txt"\n\r'
                             b'netsh.exe int ip dump >"' + t + b'restore.txt"\r\n', "dmpnetsh.cmd")
                expect_equal((odd / "netcfg.txt").read_bytes(), s.paths.listing(switch_over.LISTING).read_bytes(),
                             "the listing, through the short form")
                expect_equal([c["args"] for c in prog.netsh_calls()], ["int ip show config", "int ip dump"],
                             "netsh calls")
                expect_equal([i["text"] for i in first.list_items()][0], switch_over.NAME, "first connection")
            first.close()
            with checks.check("closing removes the files from the folder"):
                expect_equal(prog.wait_exit(30), 0, "exit code")
                expect_equal(sorted(p.name for p in odd.iterdir()), [], "files left")
        else:
            with checks.check("ends with the write-failure message naming the folder"):
                expect_equal((first.caption, first.text, first.buttons),
                             ("Nelvora", WRITE_FAILURE + "\n\r" + NOTE + odd_win, ["OK"]), "box")
                expect_equal(sorted(p.name for p in odd.iterdir()), [], "nothing written")
                first.click(text="OK")
                expect_equal(prog.wait_exit(30), 0, "exit code")
                expect_equal(prog.netsh_calls(), [], "netsh calls")

        with checks.check("no injected command ran"):
            expect_equal(files_named_f(drive_c, s.out) - before, set(), "files named f")
    finally:
        set_temp(s, usual)
        for p in odd.iterdir():
            p.unlink()
        odd.rmdir()

    with checks.check("the user's temporary folder restored"):
        expect_equal(s.driver("info")["temp"], usual + "\\", "temp")
