"""The package chooser page (213) under Wine, driven through the window
helper: views, clicks on categories and packages, trust buttons, obsolete
packages, sizes, scrolling and resizing. What the list draws is read back
with the helper's draw spy (`Window.drawn`)."""

import hashlib
import json

import pytest

import harness
import packages
from harness import PAGE_MARKERS, wait_page, wait_until

BACK, NEXT, CANCEL = 0x3023, 0x3024, 2
LIST, HIDE, VIEW, VIEW_NAME = 535, 575, 531, 547
KEEP, PREV, CURR, EXP = 558, 534, 533, 532
ROOT = r"C:\kroot"


WM_CHAR, WM_HSCROLL, WM_VSCROLL, WM_MOUSEWHEEL = 0x102, 0x114, 0x115, 0x20A
SB_LINEDOWN, SB_PAGEDOWN, SB_TOP, SB_BOTTOM = 1, 3, 6, 7


def set_archive_size(repo, name, size):
    """Makes the archive exactly `size` bytes (the catalogue must claim that size)."""
    path = repo.archive(name).path
    path.write_bytes(b"\0" * size)


def add_source(directory, rel, size=700):
    """A source archive file of `size` bytes; the catalogue line for it."""
    path = directory / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    data = b"s" * size
    path.write_bytes(data)
    return f"source: {rel} {size} {hashlib.md5(data).hexdigest()}"


def open_chooser(wine, pkgs, installed=(), args=(), sizes=None, absent=()):
    """An advanced install from a local directory holding `pkgs` (with
    archive sizes forced by `sizes` {name: bytes}, and without the archives
    of `absent` [(name, version)]), on a root where `installed` [(name,
    archive file name)] are installed, clicked on to the chooser. Returns
    (process, sheet)."""
    repo = packages.make_repo(wine.c("pkgs"), pkgs)
    for name, size in (sizes or {}).items():
        set_archive_size(repo, name, size)
    for name, version in absent:
        repo.archive(name, version).path.unlink()
    if installed:
        etc = wine.unixpath(ROOT) / "etc" / "setup"
        etc.mkdir(parents=True, exist_ok=True)
        lines = "".join(f"{name} {archive} 0\n" for name, archive in installed)
        (etc / "installed.db").write_bytes(("INSTALLED.DB 2\n" + lines).encode())
    proc = wine.start_setup(["-a", "-L", "-R", ROOT, "-l", r"C:\pkgs", *args])
    sheet = wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[200], timeout=30)
    for page in (202, 201, 209):
        sheet.click(NEXT)
        wait_page(sheet, page)
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=30)
    return proc, sheet


class ListView:
    """The chooser's list as last drawn, with clicks by text and column."""

    def __init__(self, sheet):
        self.sheet = sheet
        self.redraw()

    def redraw(self):
        self.d = self.sheet.drawn(LIST)
        self.columns, x = {}, -self.d.scroll["h"][0]
        for title, width in self.d.header:
            self.columns[title] = (x, x + width)
            x += width
        return self

    def titles(self):
        return [title for title, _ in self.d.header]

    def row_of(self, start):
        """y of the row whose texts include one equal to `start` or starting
        with `start` + ":" (a package with its description)."""
        for x, y, text in self.d.texts:
            if text == start or text.startswith(start + ":"):
                return y
        raise AssertionError(f"{start!r} not drawn: {sorted(self.d.rows().items())}")

    def shown(self, start):
        return any(t == start or t.startswith(start + ":") for _, _, t in self.d.texts)

    def cell(self, start, title):
        """The text drawn in column `title` of the row of `start`, else None."""
        y = self.row_of(start)
        left, right = self.columns[title]
        found = [t for x, ty, t in self.d.texts if ty == y and left <= x < right]
        return found[0] if found else None

    def icon(self, start, title):
        y = self.row_of(start)
        left, right = self.columns[title]
        found = [i for x, iy, i in self.d.bitmaps if y <= iy < y + 16 and left <= x < right]
        return found[0] if found else None

    def click(self, x, y):
        self.sheet.mouse(LIST, x, y)
        return self.redraw()

    def click_cell(self, start, title):
        return self.click(self.columns[title][0] + 8, self.row_of(start) + 4)

    def click_text(self, text):
        x, y = self.d.find(text)
        return self.click(x + 2, y + 4)

    def category_label(self, name):
        """The action word drawn right of a category's name."""
        y = self.row_of(name)
        row = [t for x, ty, t in sorted(self.d.texts) if ty == y]
        return row[row.index(name) + 1]

    def click_category_action(self, name):
        y = self.row_of(name)
        row = sorted((x, t) for x, ty, t in self.d.texts if ty == y)
        names = [t for _, t in row]
        x = row[names.index(name) + 1][0]
        return self.click(x + 2, y + 4)


def catalogue(wine):
    """Packages of every kind the page shows differently; `tool` 1.0-1 is
    installed and has a source archive."""
    source = add_source(wine.c("pkgs"), "release/tool/tool-1.0-1-src.tar.bz2")
    Package = packages.Package
    return [
        Package("base", sdesc="The base"),
        Package("big", category="Devel", size=1000000),
        Package("kilo", category="Devel", size=1024),
        Package("zero", category="Devel", size=0),
        Package("tool", "1.0-1", category="Utils", extra=[source]),
        Package("tool", "0.9-1", trust="prev"),
        Package("tool", "2.0-1", trust="test"),
        Package("starter", category=".Start"),
        Package("oldie", category="_Old"),
        Package("gone", category="zzzremovedpackages"),
    ]


SIZES = {"big": 1000000, "kilo": 1024, "zero": 0}
INSTALLED = [("tool", "tool-1.0-1.tar.bz2")]
CATEGORY_TITLES = ["Категория", "Текущая", "Новая", "Бин.?", "Исх.?", "Размер", "Пакет"]
LIST_TITLES = ["Текущая", "Новая", "Бин.?", "Исх.?", "Категории", "Размер", "Пакет"]
SPIN, TICKED, EMPTY, NA, PLUS, MINUS = 300, 301, 302, 303, 304, 305


def tree_button(view, name):
    y = view.row_of(name)
    x = view.d.find(name)[0]
    return next(i for bx, by, i in view.d.bitmaps if by >= y and bx == x - 15)


def cycle(view, name, count):
    captions = []
    for _ in range(count):
        view.click_cell(name, "Новая")
        captions.append(view.cell(name, "Новая"))
    return captions


def test_category_view_and_clicks(wine, workdir):
    proc, sheet = open_chooser(wine, catalogue(wine), INSTALLED, sizes=SIZES)
    v = ListView(sheet)
    wine.screenshot("category-view")
    assert v.titles() == CATEGORY_TITLES
    assert sheet.text(VIEW_NAME) == "По категориям"
    assert sheet.control(CURR).checked == 1 and sheet.control(HIDE).checked == 1
    # Collapsed except the "." category; obsolete categories hidden; no "All" line of its own.
    for name in ("Base", "Devel", "Utils"):
        assert tree_button(v, name) == PLUS and v.category_label(name) == "По умолчанию"
    assert tree_button(v, ".Start") == MINUS and v.shown("starter")
    assert v.category_label("Все") == "По умолчанию"
    assert not any(v.shown(n) for n in ("base", "big", "tool", "_Old", "zzzremovedpackages"))

    # A click on the name expands; sizes in k. (.Start closed: the list has room for Devel.)
    v.click_text(".Start")
    v.click_text("Devel")
    assert tree_button(v, "Devel") == MINUS
    assert [v.cell(n, "Размер") for n in ("big", "kilo", "zero")] == ["977k", "1k", "?"]

    # A package that is not installed: Skip -> version -> Skip; Bin? only when accessible.
    assert v.cell("big", "Новая") == "Пропустить" and v.icon("big", "Бин.?") == NA
    v.click_cell("big", "Бин.?")
    assert v.cell("big", "Новая") == "Пропустить" and v.icon("big", "Бин.?") == NA
    assert cycle(v, "big", 1) == ["1.0-1"]
    assert v.icon("big", "Бин.?") == TICKED
    v.click_cell("big", "Бин.?")
    assert v.icon("big", "Бин.?") == EMPTY
    v.click_cell("big", "Бин.?")
    assert v.icon("big", "Бин.?") == TICKED
    assert cycle(v, "big", 1) == ["Пропустить"]

    # Clicking in the header never changes a choice.
    v.click(v.columns["Новая"][0] + 8, 5)
    assert v.cell("big", "Новая") == "Пропустить"

    # Right of the name: the category's action, followed by all its packages.
    v.click_category_action("Devel")
    assert v.category_label("Devel") == "Установить"
    assert [v.cell(n, "Новая") for n in ("big", "kilo", "zero")] == ["1.0-1"] * 3
    v.click_category_action("Devel")
    assert v.category_label("Devel") == "Переустановить"
    assert [v.cell(n, "Новая") for n in ("big", "kilo", "zero")] == ["Пропустить"] * 3

    v.click_text("Devel")
    assert not v.shown("big") and tree_button(v, "Devel") == PLUS

    # The installed package: Src? toggles its source; the New cycle.
    v.click_text("Utils")
    assert v.cell("tool", "Текущая") == "1.0-1" and v.cell("tool", "Новая") == "Оставить"
    assert v.icon("tool", "Бин.?") == NA and v.icon("tool", "Исх.?") == EMPTY
    v.click_cell("tool", "Исх.?")
    assert v.icon("tool", "Исх.?") == TICKED and v.cell("tool", "Новая") == "Исходники"
    v.click_cell("tool", "Исх.?")
    assert v.cell("tool", "Новая") == "Оставить"
    assert cycle(v, "tool", 6) == ["Переустановить", "Исходники", "0.9-1", "2.0-1", "Удалить", "Оставить"]
    wine.screenshot("category-expanded")
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def set_view(sheet, name):
    for _ in range(5):
        if sheet.text(VIEW_NAME) == name:
            return ListView(sheet)
        before = sheet.text(VIEW_NAME)
        sheet.click(VIEW)
        wait_until(lambda: sheet.text(VIEW_NAME) != before, 10, what="next view")
    raise AssertionError(f"no view {name}")


def click_radio(sheet, id):
    sheet.click(id)
    wait_until(lambda: sheet.control(id).checked == 1, 10, what=f"radio {id}")


def test_views_trust_buttons_and_obsolete_packages(wine, workdir):
    proc, sheet = open_chooser(wine, catalogue(wine), INSTALLED, sizes=SIZES)
    names = ("base", "big", "kilo", "zero", "tool", "starter")
    expected = {
        "Все пакеты": set(names),
        "Изменяемые": {"base"},  # picked for installation
        "Актуальные": {"tool"},  # installed and kept
        "Не установленные": {"big", "kilo", "zero", "starter"},
    }
    seen = []
    for _ in range(5):
        before = sheet.text(VIEW_NAME)
        sheet.click(VIEW)
        wait_until(lambda: sheet.text(VIEW_NAME) != before, 10, what="next view")
        name = sheet.text(VIEW_NAME)
        seen.append(name)
        v = ListView(sheet)
        wine.screenshot("view-" + name.replace(" ", "-").lower())
        if name == "По категориям":
            assert v.titles() == CATEGORY_TITLES
            continue
        assert v.titles() == LIST_TITLES
        assert {n for n in names + ("oldie", "gone") if v.shown(n)} == expected[name], name
    assert seen == ["Все пакеты", "Изменяемые", "Актуальные", "Не установленные", "По категориям"]

    v = set_view(sheet, "Все пакеты")
    assert v.cell("tool", "Категории") == "Utils" and v.cell("base", "Категории") == "Base"
    assert v.cell("base", "Новая") == "1.0-1" and v.cell("tool", "Новая") == "Оставить"
    # Base packages take their version for the level (base has no experimental
    # one); packages outside Base and Misc stay unselected.
    for button, tool, base in ((PREV, "0.9-1", "1.0-1"), (EXP, "2.0-1", "Пропустить"),
                               (CURR, "Оставить", "1.0-1"), (EXP, "2.0-1", "Пропустить")):
        click_radio(sheet, button)
        v.redraw()
        assert (v.cell("tool", "Новая"), v.cell("base", "Новая")) == (tool, base), button
        assert v.cell("big", "Новая") == "Пропустить"
    click_radio(sheet, KEEP)
    v.redraw()
    assert v.cell("tool", "Новая") == "Оставить" and v.cell("base", "Новая") == "Пропустить"

    # Obsolete packages and their categories appear when the box is cleared.
    sheet.check(HIDE, 0)
    v.redraw()
    assert v.shown("oldie") and v.shown("gone")
    v = set_view(sheet, "По категориям")
    sheet.post(LIST, WM_VSCROLL, SB_BOTTOM)  # they sort last
    v.redraw()
    assert v.shown("_Old") and v.shown("zzzremovedpackages")
    sheet.check(HIDE, 1)
    v.redraw()
    assert not v.shown("_Old") and not v.shown("zzzremovedpackages")
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def many(count, category=".Many"):
    """`count` packages in one category that starts expanded, with long descriptions."""
    return [packages.Package(f"p{i:03d}", category=category,
                             sdesc=f"package number {i} with a rather long description text")
            for i in range(count)]


def test_scrolling_wheel_resizing_and_header_drag(wine, workdir):
    proc, sheet = open_chooser(wine, many(60))
    v = ListView(sheet)
    rh = v.row_of("p001") - v.row_of("p000")
    pos, maximum, page = v.d.scroll["v"]
    assert (pos, maximum) == (0, 62 * rh)  # "Все", ".Many" and 60 packages
    assert page == v.d.size[1] - v.row_of("Все")
    top_row = v.row_of("Все")

    def first_package():
        return min((y, t) for _, y, t in v.d.texts if t.startswith("p") and y >= top_row)[1][:4]

    # (message, wparam, target, expected vertical position)
    steps = [
        (WM_VSCROLL, SB_LINEDOWN, LIST, rh),
        (WM_VSCROLL, SB_PAGEDOWN, LIST, rh + page * 9 // 10),
        (WM_VSCROLL, SB_TOP, LIST, 0),
        (WM_VSCROLL, SB_BOTTOM, LIST, maximum - page),
        (WM_VSCROLL, SB_TOP, LIST, 0),
    ]
    for message, wparam, target, expected in steps:
        sheet.post(target, message, wparam)
        v.redraw()
        assert v.d.scroll["v"][0] == expected, (message, wparam)
    # The wheel reaches the list through the page: three lines per notch down.
    sheet.post(LIST, WM_MOUSEWHEEL, -120 << 16, 0, to_parent=True)
    v.redraw()
    assert v.d.scroll["v"][0] == 3 * rh and first_package() == "p001"
    sheet.post(LIST, WM_MOUSEWHEEL, 120 << 16, 0, to_parent=True)
    v.redraw()
    assert v.d.scroll["v"][0] == 0

    # A click after scrolling hits the row under the mouse.
    sheet.post(LIST, WM_VSCROLL, SB_BOTTOM)
    v.redraw()
    assert v.cell("p059", "Новая") == "Пропустить"
    v.click_cell("p059", "Новая")
    assert v.cell("p059", "Новая") == "1.0-1"

    # The columns are wider than the list: scroll right by one line.
    h_pos, h_max, h_page = v.d.scroll["h"]
    assert h_max > h_page
    x_before = v.d.find("Пропустить")[0]
    sheet.post(LIST, WM_HSCROLL, SB_LINEDOWN)
    v.redraw()
    assert v.d.scroll["h"][0] == rh and v.d.find("Пропустить")[0] == x_before - rh
    sheet.post(LIST, WM_HSCROLL, SB_TOP)

    # Enlarging the wizard widens only the "Пакет" column.
    widths = dict(v.redraw().d.header)
    left, top, right, bottom = sheet.rect()
    sheet.resize(right - left + 100, bottom - top + 40)
    wait_until(lambda: dict(v.redraw().d.header)["Пакет"] == widths["Пакет"] + 100, 10,
               what="wider Package column")
    assert {t: w for t, w in v.d.header if t != "Пакет"} == \
        {t: w for t, w in widths.items() if t != "Пакет"}
    wine.screenshot("enlarged")

    # Dragging the divider after "Текущая" by 30 pixels widens that column;
    # the columns after it follow.
    header = sheet.control(548)
    size_x = v.columns["Размер"][0]
    divider = v.columns["Текущая"][1] - 1
    sheet.post(548, 0x201, 1, 5 << 16 | divider)  # WM_LBUTTONDOWN
    sheet.post(548, 0x200, 1, 5 << 16 | (divider + 30))  # WM_MOUSEMOVE
    sheet.post(548, 0x202, 0, 5 << 16 | (divider + 30))  # WM_LBUTTONUP
    wait_until(lambda: v.redraw().columns["Размер"][0] == size_x + 30, 10, what="dragged column")
    assert dict(v.d.header)["Текущая"] == widths["Текущая"] + 30
    assert header.visible
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def test_nothing_to_install_and_the_page_targets(wine, workdir):
    proc, sheet = open_chooser(wine, [packages.Package("extra", category="Devel")])
    v = set_view(sheet, "Изменяемые")
    assert [t for _, _, t in v.d.texts] == ["Нечего устанавливать или обновлять"]
    sheet.click(BACK)
    wait_page(sheet, 209)  # the local directory page, for an install from it
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def test_second_visit_offers_only_what_the_local_directory_holds(wine, workdir):
    P = packages.Package
    proc, sheet = open_chooser(wine, [P("here"), P("gone"), P("both", "2.0-1"),
                                      P("both", "1.0-1", trust="prev")],
                               absent=[("gone", "1.0-1"), ("both", "2.0-1")])
    seen = []
    for visit in range(2):
        if visit:
            sheet.click(BACK)
            wait_page(sheet, 209)
            sheet.click(NEXT)
            wait_page(sheet, 213, timeout=30)
        v = set_view(sheet, "Все пакеты")
        assert v.shown("here") and not v.shown("gone"), visit
        # Only 1.0-1 of "both" is here: the cycle never reaches 2.0-1.
        captions = cycle(v, "both", 4)
        assert "2.0-1" not in captions, (visit, captions)
        seen.append(captions)
    assert seen[0] == seen[1]
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def installed_names(wine):
    text = (wine.unixpath(ROOT) / "etc" / "setup" / "installed.db").read_text()
    return sorted(line.split()[0] for line in text.splitlines()[1:] if line.strip())


@pytest.mark.parametrize("answer", ["ticked", "refused"])
def test_missing_dependency_page_and_the_install(wine, workdir, answer):
    P = packages.Package
    proc, sheet = open_chooser(wine, [
        P("needy", category="Devel", requires=["libdep"], files={"usr/bin/needy": "n"}),
        P("libdep", category="Libs", files={"etc/libdep.conf": "l"}),
    ])
    v = ListView(sheet)
    v.click_text("Devel")
    v.click_cell("needy", "Новая")
    v.click_text("Libs")
    # Choosing needy chose what it needs; taking that back leaves it missing.
    assert v.cell("libdep", "Новая") == "1.0-1"
    v.click_cell("libdep", "Новая")
    assert v.cell("libdep", "Новая") == "Пропустить" and v.cell("needy", "Новая") == "1.0-1"
    sheet.click(NEXT)
    wait_page(sheet, 220)
    assert sheet.text(577) == "Пакет: libdep\r\n\tНужен для: needy\r\n\r\n"
    assert sheet.control(578).checked == 1
    wine.screenshot("missing-dependency")
    sheet.click(BACK)
    wait_page(sheet, 213)  # rebuilt on activation: collapsed again, the choices kept
    v.redraw()
    assert not v.shown("libdep")
    assert v.click_text("Libs").cell("libdep", "Новая") == "Пропустить"
    sheet.click(NEXT)
    wait_page(sheet, 220)
    if answer == "refused":
        sheet.check(578, 0)
        for reply in (harness.IDNO, harness.IDYES):
            sheet.click(NEXT)
            box = wine.helper.wait_message_box(caption="ВНИМАНИЕ - необходимые пакеты не выбраны")
            box.click(reply)
            box.wait_gone()
            if reply == harness.IDNO:
                wait_page(sheet, 220)
    else:
        sheet.click(NEXT)
    wait_page(sheet, 230)  # the summary
    sheet.click(NEXT)
    wait_page(sheet, 219, timeout=60)
    expected = ["libdep", "needy"] if answer == "ticked" else ["needy"]
    assert installed_names(wine) == expected
    assert (wine.unixpath(ROOT) / "etc" / "libdep.conf").exists() == (answer == "ticked")
    sheet.click(0x3025)  # Finish
    assert proc.wait(30) == 0
    log = harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log")
    refused = "NOTE!  User refused suggested missing dependencies!"
    assert (refused in log) == (answer == "refused")


def test_a_version_picked_by_cycling_is_installed(wine, workdir):
    P = packages.Package
    proc, sheet = open_chooser(wine, [
        P("tool", "1.0-1", category="Utils", files={"etc/tool.conf": "1.0\n"}),
        P("tool", "0.9-1", trust="prev", files={"etc/tool.conf": "0.9\n"}),
        P("tool", "2.0-1", trust="test", files={"etc/tool.conf": "2.0\n"}),
    ], [("tool", "tool-1.0-1.tar.bz2")])
    v = ListView(sheet)
    v.click_text("Utils")
    # The last version is reached from the one before it in the cycle.
    assert cycle(v, "tool", 3) == ["Переустановить", "0.9-1", "2.0-1"]
    assert v.icon("tool", "Бин.?") == TICKED
    wine.screenshot("cycled-to-a-version")
    harness.next_past_summary(sheet)
    wait_page(sheet, 219, timeout=60)
    assert sheet.text(583) == "Установка завершена"  # not "Удаление завершено"
    sheet.click(0x3025)  # Finish
    assert proc.wait(30) == 0
    db = (wine.unixpath(ROOT) / "etc" / "setup" / "installed.db").read_text()
    assert db == "INSTALLED.DB 2\ntool tool-2.0-1.tar.bz2 0\n"
    assert (wine.unixpath(ROOT) / "etc" / "tool.conf").read_text() == "2.0\n"


def test_columns_hold_what_they_draw(wine, workdir):
    P = packages.Package
    proc, sheet = open_chooser(wine, [
        P("multi", category="Devel Doc Libs", sdesc="in three categories"),
        P("single", category="Utils"),
    ])
    v = set_view(sheet, "Все пакеты")
    assert v.cell("multi", "Категории") == "Devel, Doc, Libs"
    # Every text ends inside its (clipped) column.
    for x, y, text in v.d.texts:
        for title in ("Текущая", "Новая", "Категории", "Пакет"):
            left, right = v.columns[title]
            if left <= x < right:
                assert x + v.d.widths[(x, y, text)] <= right, (title, text)
    wine.screenshot("full-view-categories")
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def test_summary_lists_the_plan_the_run_carries_out_and_the_end_page_counts_it(wine, workdir):
    P = packages.Package
    report = wine.c("report.json")
    proc, sheet = open_chooser(wine, [
        P("base-a", files={"etc/base-a.conf": "a\n"}),
        P("tool", "2.0-1", category="Utils", files={"etc/tool.conf": "2.0\n"}),
        P("tool", "1.0-1", trust="prev", files={"etc/tool.conf": "1.0\n"}),
        P("old", category="Utils", files={"etc/old.conf": "o\n"}),
        P("extra", category="Utils", files={"etc/extra.conf": "e\n"}),
    ], [("base-a", "base-a-1.0-1.tar.bz2"), ("tool", "tool-1.0-1.tar.bz2"),
        ("old", "old-1.0-1.tar.bz2")],
        args=["--packages=extra", "--remove-packages=old", f"--report={wine.winpath(report)}"])
    sheet.click(NEXT)
    wait_page(sheet, 230)
    wine.screenshot("summary")
    assert sheet.text(710) == ("Будут установлены (1):\r\n    extra 1.0-1\r\n"
                               "Будут обновлены (1):\r\n    tool 1.0-1 -> 2.0-1\r\n"
                               "Будут удалены (1):\r\n    old 1.0-1")
    assert sheet.control(harness.SHEET_NEXT).enabled
    sheet.click(BACK)  # the choice stays as it was
    wait_page(sheet, 213)
    sheet.click(NEXT)
    wait_page(sheet, 230)
    assert sheet.text(710).startswith("Будут установлены (1):\r\n    extra 1.0-1\r\n")
    sheet.click(NEXT)
    wait_page(sheet, 219, timeout=60)
    wine.screenshot("end")
    assert installed_names(wine) == ["base-a", "extra", "tool"]
    db = (wine.unixpath(ROOT) / "etc" / "setup" / "installed.db").read_text()
    assert "tool tool-2.0-1.tar.bz2" in db
    assert sheet.text(715) == "Установлено: 1, обновлено: 1, удалено: 1, с ошибками: 0."
    assert not sheet.control(716).visible  # no failure to name

    # The button opens the full log (complete so far): Notepad, as nothing
    # else opens its extension here.
    sheet.click(717)
    notepad = wine.helper.wait_window(contains="setup.log.full", timeout=30)
    notepad.close()
    sheet.click(0x3025)  # Finish
    assert proc.wait(30) == 0
    log = harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log.full")
    full_path = ROOT + r"\var\log\setup.log.full"
    assert f"Opened the log {full_path} with " in log
    # The plan the page showed is the one the steps worked through.
    done = {p["name"]: (p["action"], p["outcome"])
            for p in json.loads(report.read_text())["packages"]}
    assert done == {"extra": ("install", "installed"), "tool": ("upgrade", "upgraded"),
                    "old": ("remove", "removed"), "base-a": ("keep", "kept")}


SEARCH = 650


def package_rows(view):
    """The package names drawn in the Package column, top to bottom."""
    left, right = view.columns["Пакет"]
    drawn = sorted((y, t) for x, y, t in view.d.texts if left <= x < right)
    return [t.split(":")[0] for _, t in drawn]


def type_into_search(sheet, *keys):
    """Gives the search field the focus with a click and types `keys` into it."""
    sheet.mouse(SEARCH, 4, 4)
    wait_until(lambda: sheet.focus() == SEARCH, 10, what="focus in the search field")
    sheet.key(*keys)


def backspace(sheet, count):
    """Takes `count` characters back, as a user's Backspace key does (its
    character; the helper's "BACK" also posts the key, which Wine translates
    into a second character)."""
    for _ in range(count):
        sheet.post(SEARCH, WM_CHAR, 8, 1)


def searched(sheet, text):
    """The list once the search field holds `text`."""
    wait_until(lambda: sheet.text(SEARCH) == text, 10, what=f"search text {text!r}")
    return ListView(sheet)


def keyboard_catalogue():
    Package = packages.Package
    return [Package("bar", category="Utils", sdesc="Bars"),
            Package("bazooka", category="Devel"),
            Package("FooTool", category="Utils"),
            Package("libfoo", category="Libs"),
            Package("zlib", category="Libs")]


def test_search_filters_as_the_user_types(wine, workdir):
    proc, sheet = open_chooser(wine, keyboard_catalogue())
    v = set_view(sheet, "Все пакеты")
    assert package_rows(v) == ["bar", "bazooka", "FooTool", "libfoo", "zlib"]
    type_into_search(sheet, "F", "o")
    assert package_rows(searched(sheet, "Fo")) == ["FooTool", "libfoo"]
    sheet.key("O", "T")
    assert package_rows(searched(sheet, "FoOT")) == ["FooTool"]
    wine.screenshot("chooser-search-full")
    sheet.key("x")
    v = searched(sheet, "FoOTx")
    assert package_rows(v) == [] and v.shown("Нечего устанавливать или обновлять")
    backspace(sheet, 3)
    assert package_rows(searched(sheet, "Fo")) == ["FooTool", "libfoo"]

    # The category view opens the categories that hold a match, and only those.
    v = set_view(sheet, "По категориям")
    rows = [v.row_of(n) for n in ("Все", "Libs", "libfoo", "Utils", "FooTool")]
    assert rows == sorted(rows) and len(v.d.rows()) == 5
    assert tree_button(v, "Libs") == MINUS and not v.shown("Devel")
    wine.screenshot("chooser-search-category")
    # Without a text, the usual tree again: every category, closed.
    backspace(sheet, 2)
    v = searched(sheet, "")
    assert all(v.shown(n) for n in ("Devel", "Libs", "Utils")) and not v.shown("libfoo")

    # The field widens with the page; its gap to the trust buttons stays.
    search, keep = sheet.rect(SEARCH), sheet.rect(KEEP)
    left, top, right, bottom = sheet.rect()
    sheet.resize(right - left + 200, bottom - top)
    wait_until(lambda: sheet.rect(KEEP)[0] == keep[0] + 200, 10, what="the page laid out")
    assert sheet.rect(SEARCH) == (search[0], search[1], search[2] + 200, search[3])
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def test_keyboard_reaches_and_drives_the_list(wine, workdir):
    proc, sheet = open_chooser(wine, keyboard_catalogue())
    v = set_view(sheet, "Все пакеты")
    type_into_search(sheet, "TAB")
    wait_until(lambda: sheet.focus() == LIST, 10, what="focus in the list")

    def new_column():
        v.redraw()
        return [v.cell(n, "Новая") for n in package_rows(v)]

    assert new_column() == ["Пропустить"] * 5
    # Space acts on the selected row (the first), as a click on New does.
    sheet.key("SPACE")
    wait_until(lambda: new_column()[0] == "1.0-1", 10, what="bar chosen")
    sheet.key("DOWN", "DOWN", "SPACE")
    wait_until(lambda: new_column() == ["1.0-1", "Пропустить", "1.0-1", "Пропустить", "Пропустить"], 10,
               what="FooTool chosen")
    sheet.key("UP", "SPACE")
    wait_until(lambda: new_column()[1] == "1.0-1", 10, what="bazooka chosen")
    # A letter: the next package starting with it, from the selected row on.
    sheet.key("z", "SPACE")
    wait_until(lambda: new_column()[4] == "1.0-1", 10, what="zlib chosen")
    sheet.key("l", "SPACE")
    wait_until(lambda: new_column()[3] == "1.0-1", 10, what="libfoo chosen")
    wine.screenshot("chooser-keyboard")

    # After the View button and a click on a row, Space is the row's, not the button's.
    v = set_view(sheet, "По категориям")
    v = set_view(sheet, "Все пакеты")
    v.click_cell("zlib", "Пакет")
    sheet.key("SPACE")
    wait_until(lambda: new_column()[4] == "Пропустить", 10, what="zlib skipped")
    assert sheet.text(VIEW_NAME) == "Все пакеты" and sheet.focus() == LIST

    # The category view: arrows open and close categories, Space cycles one's action.
    v = set_view(sheet, "По категориям")
    sheet.mouse(LIST, 2, v.d.size[1] - 4)  # below the rows: the focus, no click on a row
    wait_until(lambda: sheet.focus() == LIST, 10, what="focus in the list")
    sheet.key("DOWN", "RIGHT")  # Devel
    wait_until(lambda: ListView(sheet).shown("bazooka"), 10, what="Devel opened")
    sheet.key("SPACE")
    wait_until(lambda: ListView(sheet).category_label("Devel") == "Установить", 10,
               what="Devel's action cycled")
    sheet.key("LEFT")
    wait_until(lambda: not ListView(sheet).shown("bazooka"), 10, what="Devel closed")
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def scale_entry(name, archive):
    category = f"Cat{int(name[3:]) % 40:02d}" if name.startswith("pkg") else "Tools"
    return (f'@ {name}\nsdesc: "package {name}"\ncategory: {category}\n'
            f"version: 1.0-1\ninstall: {archive}\n\n")


def test_search_in_twenty_thousand_packages(wine, workdir):
    pkgs = wine.c("pkgs")
    names = [f"pkg{n:05d}" for n in range(20_000)] + ["KartoTool", "libkarto", "mykartograph"]
    data = b"x" * 16
    digest = hashlib.md5(data).hexdigest()
    parts = ["setup-timestamp: 1700000000\nsetup-version: 2.579\n\n"]
    for name in names:
        rel = f"release/{name}/{name}-1.0-1.tar.bz2"
        (pkgs / rel).parent.mkdir(parents=True, exist_ok=True)
        (pkgs / rel).write_bytes(data)
        parts.append(scale_entry(name, f"{rel} {len(data)} {digest}"))
    (pkgs / "setup.ini").write_text("".join(parts))
    proc = wine.start_setup(["-a", "-L", "-R", ROOT, "-l", r"C:\pkgs"])
    sheet = wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[200], timeout=30)
    for page in (202, 201, 209):
        sheet.click(NEXT)
        wait_page(sheet, page)
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)
    v = set_view(sheet, "Все пакеты")
    row_height = v.d.scroll["v"][1] // len(names)
    assert v.d.scroll["v"][1] == row_height * len(names)
    type_into_search(sheet, "K", "A", "R", "T", "O")
    v = searched(sheet, "KARTO")
    assert package_rows(v) == ["KartoTool", "libkarto", "mykartograph"]
    assert v.d.scroll["v"][1] == 3 * row_height
    backspace(sheet, 5)
    sheet.key("p", "k", "g", "1", "9", "9", "9")
    v = searched(sheet, "pkg1999")
    expected = [f"pkg1999{n}" for n in range(10)]
    rows = package_rows(v)  # as many as the list has room for
    assert len(rows) >= 5 and rows == expected[:len(rows)]
    assert v.d.scroll["v"][1] == 10 * row_height
    sheet.post(LIST, WM_VSCROLL, SB_BOTTOM)
    assert package_rows(v.redraw())[-1] == "pkg19999"
    sheet.key("5")
    assert package_rows(searched(sheet, "pkg19995")) == ["pkg19995"]
    backspace(sheet, 8)
    v = searched(sheet, "")
    assert v.d.scroll["v"][1] == row_height * len(names)
    v = set_view(sheet, "По категориям")
    type_into_search(sheet, "1", "9", "9", "9", "7")
    v = searched(sheet, "19997")
    assert len(v.d.rows()) == 3 and v.shown("Cat37") and package_rows(v) == ["pkg19997"]
    sheet.click(CANCEL)
    assert proc.wait(30) == 0
