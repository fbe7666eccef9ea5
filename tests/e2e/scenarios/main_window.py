"""Start-up with the operator's static connection in the listing: the main
window comes up with its controls in their initial state; closing it ends
the program."""

from e2e import MAIN_CAPTION, expect_equal, main_control

LISTING = "ru-7-operator-static.txt"
VERSION = "0.1.2.2"
SHORT_HELP_START = [
    "Программа переключает настройки TCP/IP на авто-определение.",
    "В окне отображаются все соединения,  имеющиеся в Вашей ",
    "системе, галочкой отмечено то соединение, в котором найден ",
    "IP-адрес принадлежащий сети ООО \"Орвеск Телеком\"",
    "",
]
# Pending until these land on the main branch.


def text_of(w, name):
    return main_control(w, name)["text"]


def run(s, checks):
    prog = s.start_program(listing=LISTING)
    w = prog.main_window(timeout=90)
    s.screenshot("main-window")

    with checks.check("main window: caption, size, shown"):
        if not w.caption.startswith(MAIN_CAPTION):
            raise AssertionError(f"caption {w.caption!r}")
        expect_equal((w.data["client"]["w"], w.data["client"]["h"]), (576, 255), "client area")
        expect_equal((w.data["visible"], w.data["enabled"]), (True, True), "visible, enabled")

    with checks.check("controls and their texts"):
        start = w.one(cls="Button", text="Запустить")
        expect_equal(start["visible"], True, "btnStart visible")
        help_ = w.one(cls="Button", text="Помощь")
        expect_equal((help_["visible"], help_["enabled"]), (True, True), "btnHelp visible, enabled")
        report = w.one(cls="Button", text="Отчет")
        expect_equal((report["visible"], report["enabled"]), (False, False), "btnReport visible, enabled")
        for text in ("IP-адрес:", "Шлюз:", "DNS1:", "DNS2:", "Ваша ОС:"):
            w.one(cls="Static", text=text)
        for text in ("Соединение: ", " Краткая информация: "):
            expect_equal(w.one(cls="Button", text=text)["button_kind"], "groupbox", f"{text!r} is a group box")
        lv = w.one(cls="SysListView32")
        expect_equal(lv["visible"], True, "lstNetConn visible")
        if not int(lv["lv_exstyle"], 16) & 0x4:  # LVS_EX_CHECKBOXES
            raise AssertionError("lstNetConn has no check boxes")
        memo = w.one(cls="Edit")["text"].split("\r\n")
        expect_equal(memo[:5], SHORT_HELP_START, "mmoHelp's first lines")
        expect_equal(len(memo), 6, "mmoHelp's line count")

    with checks.check("controls in their places"):
        for name, text in (("btnStart", "Запустить"), ("btnHelp", "Помощь"), ("btnReport", "Отчет"),
                           ("grpInfo", "Соединение: "), ("grpHelp", " Краткая информация: "),
                           ("lblIP", "IP-адрес:"), ("lblgw", "Шлюз:"), ("lbldns1", "DNS1:"),
                           ("lbldns2", "DNS2:"), ("lblUOS", "Ваша ОС:")):
            expect_equal(text_of(w, name), text, name)
        main_control(w, "lstNetConn")
        main_control(w, "mmoHelp")

    with checks.check("connections listed: operator's ticked, first selected"):
        items = w.list_items()
        expect_equal([(i["text"], i["image"], i["checked"], i["selected"]) for i in items],
                     [("Подключение по локальной сети", 0, True, True),
                      ("Беспроводное сетевое соединение", 1, False, False)], "items")

    with checks.check("first connection's settings shown, Start enabled"):
        expect_equal([text_of(w, n) for n in ("ip", "gw", "ns1", "ns2")],
                     ["198.51.100.23", "198.51.100.1", "198.51.100.2", "198.51.100.3"], "ip, gw, ns1, ns2")
        expect_equal(main_control(w, "btnStart")["enabled"], True, "btnStart enabled")

    with checks.check("lblOS shows the system"):
        expect_equal(text_of(w, "lblOS"), "Windows 7", "lblOS")

    with checks.check("caption carries the version"):
        expect_equal(w.caption, MAIN_CAPTION + " - вер." + VERSION, "caption")

    with checks.check("listing and dump taken through netsh"):
        args = [c["args"] for c in prog.netsh_calls()]
        for want in ("int ip show config", "int ip dump"):
            if want not in args:
                raise AssertionError(f"netsh was not called with {want!r}: {args}")
        files = s.working_files()
        expect_equal(sorted(files), sorted(["dmpnetsh.cmd", "newnetsh.cmd", "restore.cmd", "netcfg.txt",
                                            "restore.txt"]), "working files")
        expect_equal(files["netcfg.txt"], s.paths.listing(LISTING).read_bytes(), "netcfg.txt")

    files_before = s.working_files()
    w.close()
    with checks.check("closing the window ends the program"):
        expect_equal(prog.wait_exit(30), 0, "exit code")

    with checks.check("closing deletes the working files"):
        if not files_before:
            raise AssertionError("there were no working files to delete")
        expect_equal(sorted(s.working_files()), [], "working files left")
