"""The driver on a window of our own (e2e-testwin.exe), so that a failure in
a program scenario is the program's and not the harness's: finding windows,
reading controls and list items across processes, clicks by message and by
mouse, check boxes, message boxes, keys, closing."""

from e2e import expect_equal

CAPTION = "Проверочное окно - вер.1.2.3.4"


def status(w):
    return w.refresh().one(id=202)["text"]


def run(s, checks):
    prog = s.start_program(listing=None, exe=s.paths.tool("e2e-testwin.exe"))
    w = s.wait_window(timeout=30, caption_part="Проверочное", exe="e2e-testwin.exe")
    s.screenshot("testwin")

    with checks.check("window and controls read"):
        expect_equal(w.caption, CAPTION, "caption")
        expect_equal(w.data["client"]["w"], 576, "client width")
        start = w.one(id=101)
        expect_equal((start["text"], start["button_kind"], start["enabled"]), ("Запустить", "ownerdraw", True), "owner-drawn button")
        ask = w.one(text="Спросить")
        expect_equal(ask["default"], True, "default push button")
        hidden = w.one(id=103)
        expect_equal((hidden["visible"], hidden["enabled"]), (False, False), "hidden button")
        expect_equal(w.at(13, 151, cls="Static")["text"], "IP-адрес:", "label found by its place")
        expect_equal(w.one(cls="Button", text="Соединение: ")["button_kind"], "groupbox", "group box")
        expect_equal(w.one(id=501)["text"], "Строка один\r\nСтрока два", "multi-line edit text")

    with checks.check("list items read across processes"):
        items = w.list_items()
        expect_equal([(i["text"], i["image"], i["checked"]) for i in items],
                     [("Подключение по локальной сети", 0, True), ("Беспроводное сетевое соединение", 1, False),
                      ("Третье", 0, False)], "items")

    with checks.check("check boxes toggled by mouse and by message"):
        items = w.check_item(1, state="on", method="mouse")
        expect_equal(items[1]["checked"], True, "item 1 after a click on its check box")
        items = w.check_item(0, state="off", method="message")
        expect_equal(items[0]["checked"], False, "item 0 after LVM_SETITEMSTATE")
        items = w.check_item(0, state="off")
        expect_equal(items[0]["checked"], False, "item 0 left unchecked")
        st = status(w)
        for part in ("check1=1", "check0=0"):
            if part not in st.split(";"):
                raise AssertionError(f"the window saw no {part}: {st}")

    with checks.check("item selected by mouse"):
        items = w.select_item(2)
        expect_equal([i["selected"] for i in items], [False, False, True], "selection")
        if "select2" not in status(w).split(";"):
            raise AssertionError("the window saw no selection")

    with checks.check("buttons: click by text, refused when hidden"):
        w.click(text="Запустить")
        w.click(text="Запустить", method="mouse")
        expect_equal(status(w).split(";").count("start"), 2, "clicks seen")
        r = s.driver("click", hwnd=w.hwnd, id=103, check=False)
        expect_equal((r["ok"], r.get("error")), (False, "the control is hidden"), "click on a hidden button")

    with checks.check("message box read and answered"):
        w.click(text="Спросить")
        box = s.wait_message_box(exe="e2e-testwin.exe")
        s.screenshot("testwin-message-box")
        expect_equal(box.caption, "Вопрос", "caption")
        expect_equal(box.text, "Первая строка\nвторая строка", "text")
        expect_equal(box.buttons, ["&Да", "&Нет"], "buttons")
        box.click(text="Нет")
        box.wait_gone()
        if not status(w).endswith("no"):
            raise AssertionError(f"the window saw no answer: {status(w)}")
        w.click(text="Спросить")
        box = s.wait_message_box(exe="e2e-testwin.exe")
        box.key(27)  # Esc: the box's No
        box.wait_gone()

    with checks.check("closed by WM_CLOSE, process ends"):
        w.close()
        expect_equal(prog.wait_exit(20), 7, "exit code")
