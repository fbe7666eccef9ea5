"""The environment probe on another system: Wine made to report Windows XP
to Nelvora.exe alone (its own AppDefaults entry), and the billing tray client
utm5_wintray.exe in a folder under Program Files. lblOS names the system; the
report of a switch-over (mailed to the sink) carries both. The setting and
the file are removed again: the other scenarios share the prefix."""

import shutil

from e2e import PROGRAM_EXE, expect_equal, load_scenario, main_control

switch_over = load_scenario("switch_over")

APP_KEY = r"HKCU\Software\Wine\AppDefaults" + "\\" + PROGRAM_EXE
# The 64-bit twin reads the 64-bit registry view: the 64-bit Program Files.
TRAY_DIR = "C:\\Program Files\\UTM5\\"


def run(s, checks):
    tray_dir = s.unix_path(TRAY_DIR)
    created = not tray_dir.exists()
    try:
        s.wine(["reg", "add", APP_KEY, "/v", "Version", "/t", "REG_SZ", "/d", "winxp", "/f"])
        tray_dir.mkdir(parents=True, exist_ok=True)
        (tray_dir / "utm5_wintray.exe").write_bytes(b"MZ")

        def on_main_window(w):
            s.screenshot("main-window-xp")
            with checks.check("lblOS names Windows XP"):
                expect_equal(main_control(w, "lblOS")["text"], "Windows XP", "lblOS")
            with checks.check("the system setting is Nelvora's alone"):
                info = s.info()  # the driver, another program on the same prefix
                expect_equal((info["os_major"], info["os_minor"]), (6, 1), "the driver's Windows version")

        switch_over.run_switch_over(
            s, checks,
            switch_over.expected_report("Версия ОС:Windows XP", "UTM Wintray найден в папке " + TRAY_DIR),
            on_main_window=on_main_window)
    finally:
        s.wine(["reg", "delete", APP_KEY, "/f"], check=False)
        if created:
            shutil.rmtree(tray_dir, ignore_errors=True)
        else:
            (tray_dir / "utm5_wintray.exe").unlink(missing_ok=True)

    with checks.check("setting and tray client removed"):
        expect_equal(s.wine(["reg", "query", APP_KEY], check=False) != 0, True, "the setting is gone")
        expect_equal((tray_dir / "utm5_wintray.exe").exists(), False, "the tray client is gone")
