"""Today's Windows: Wine made to report Windows 10 to Nelvora.exe alone (its
own AppDefaults entry, Version "win10"). There GetVersionEx tells a program
whose manifest names no later system 6.2, as a real Windows 10 does; lblOS
must read "Windows 10" all the same, and the report of a switch-over (mailed
to the sink) carries it. A second start over a Windows 10 listing shows its
"Беспроводная сеть" with the wireless picture, the gateway and both static
DNS servers read (three blanks after their label). Each label is as wide as
its text as drawn and shows all of it. The settings are removed again: the
other scenarios share the prefix."""

from e2e import MAIN_LAYOUT, PROGRAM_EXE, expect_equal, load_scenario, main_control

switch_over = load_scenario("switch_over")

APP_DEFAULTS = r"HKCU\Software\Wine\AppDefaults" + "\\"
APP_KEY = APP_DEFAULTS + PROGRAM_EXE
DRIVER_KEY = APP_DEFAULTS + "e2e-driver.exe"
LISTING_10 = "ru-10-wifi.txt"


def set_win10(s, key):
    s.wine(["reg", "add", key, "/v", "Version", "/t", "REG_SZ", "/d", "win10", "/f"])


def expect_whole_text(s, w, name):
    """The label is at least as wide as its text's ink when drawn where nothing
    clips it (in the program's font, as a static control draws it), and shows
    every pixel of that ink on the screen."""
    c = main_control(w, name)
    r = s.driver("text-ink", hwnd=w.hwnd, id=c["id"])
    expect_equal(r["text"], c["text"], f"{name} text")
    if r["ink_pixels"] == 0 or r["width"] < r["ink"] or r["shown_pixels"] != r["ink_pixels"]:
        raise AssertionError(f"{name} {c['text']!r}: {r['width']} px wide, its text drawn whole {r['ink']} px "
                             f"(measured {r['measured']}); shows {r['shown_pixels']} of {r['ink_pixels']} ink pixels")


def run(s, checks):
    try:
        set_win10(s, APP_KEY)

        with checks.check("GetVersionEx says 6.2 under Windows 10 here"):
            # The driver's manifest names no system either: what the old call
            # alone would have given Nelvora.exe.
            set_win10(s, DRIVER_KEY)
            try:
                info = s.info()
            finally:
                s.wine(["reg", "delete", DRIVER_KEY, "/f"], check=False)
            expect_equal((info["os_major"], info["os_minor"]), (6, 2), "the driver's GetVersionEx")

        def on_main_window(w):
            s.screenshot("main-window-win10")
            with checks.check("lblOS names Windows 10"):
                expect_equal(main_control(w, "lblOS")["text"], "Windows 10", "lblOS")
            with checks.check("lblOS shows all of \"Windows 10\""):
                checks.require("lblOS names Windows 10")
                expect_whole_text(s, w, "lblOS")
            with checks.check("the system setting is Nelvora's alone"):
                info = s.info()
                expect_equal((info["os_major"], info["os_minor"]), (6, 1), "the driver's Windows version")

        switch_over.run_switch_over(s, checks, switch_over.expected_report("Версия ОС:Windows 10"),
                                    on_main_window=on_main_window)

        prog = s.start_program(listing=LISTING_10)
        w = prog.main_window(timeout=90)
        s.screenshot("main-window-listing-10")
        with checks.check("Windows 10 listing: Wi-Fi picture, operator's Ethernet ticked"):
            items = w.list_items()
            expect_equal([(i["text"], i["image"], i["checked"], i["selected"]) for i in items],
                         [("Ethernet", 0, True, True), ("Беспроводная сеть", 1, False, False)], "items")
            expect_equal([main_control(w, n)["text"] for n in ("ip", "gw", "ns1", "ns2", "lblOS")],
                         ["198.51.100.74", "198.51.100.1", "198.51.100.2", "198.51.100.3", "Windows 10"],
                         "ip, gw, ns1, ns2, lblOS")
        with checks.check("Windows 10 listing: every label shows all of its text"):
            for name, (cls, _, _) in MAIN_LAYOUT.items():
                if cls == "Static":
                    expect_whole_text(s, w, name)
        w.close()
        with checks.check("Windows 10 listing: closing ends the program"):
            expect_equal(prog.wait_exit(30), 0, "exit code")
            expect_equal(sorted(s.working_files()), [], "working files left")
    finally:
        s.wine(["reg", "delete", APP_KEY, "/f"], check=False)
        s.wine(["reg", "delete", DRIVER_KEY, "/f"], check=False)

    with checks.check("settings removed"):
        for key in (APP_KEY, DRIVER_KEY):
            expect_equal(s.wine(["reg", "query", key], check=False) != 0, True, f"{key} is gone")
