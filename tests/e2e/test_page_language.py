"""One language on the pages: an interactive advanced network install walked
page by page (anti-virus, splash, source, root, local directory, connection,
mirror, the chooser in every view, the dependency page, the end page), and
on each page every visible control's text read from the real window, and
what the chooser's list draws, must be Russian: no ASCII word of three or
more letters but the allowed ones below."""

import re

from harness import current_page, wait_page, wait_until
from packages import Package
from test_chooser import ListView, set_view
from test_wizard_pages import install_av_service

BACK, NEXT, FINISH = 0x3023, 0x3024, 0x3025
USER_URL, ADD_URL, URL_LIST = 554, 555, 507
VIEW, VIEW_NAME, LIST = 531, 547, 535
ROOT, CACHE = r"C:\kartova", r"C:\kcache"

# Names that are no words of a language: the product and the protocols,
# and the anti-virus page's product names.
ALLOWED = {"Kartova", "HTTP", "FTP", "McAfee", "Windows"}

# Texts that are names rather than words go before words are looked for.
NAMES = re.compile(r"[a-z][a-z0-9+.-]*://\S*"  # URLs
                   r"|[A-Za-z]:[\\/]\S*"  # paths
                   r"|\b[\w.-]+\.(?:log|full|ini|exe|bat|lnk|db)\b")  # file names
ASCII_WORD = re.compile(r"[A-Za-z]{3,}")


def distribution():
    return [
        Package("base-a", files={"etc/base-a.conf": "a\n"}, sdesc="base-a"),
        Package("libdep", category="Libs", sdesc="libdep"),
        Package("needy", category="Devel", requires=["libdep"], sdesc="needy"),
    ]


def catalogue_words(pkgs):
    """What the catalogue names: packages, categories, descriptions."""
    words = set()
    for p in pkgs:
        words.update(ASCII_WORD.findall(f"{p.name} {p.category} {p.sdesc or ''}"))
    return words


def english_words(text, allowed):
    return [w for w in ASCII_WORD.findall(NAMES.sub(" ", text)) if w not in allowed]


def check_page(sheet, allowed, seen):
    page = current_page(sheet)
    # The list window's own name is never drawn: check_list reads what it draws.
    texts = [sheet.caption] + [c.text for c in sheet.controls()
                               if c.visible and c.text and c.cls != "listview"]
    found = {t: english_words(t, allowed) for t in texts}
    seen[page] = {t: w for t, w in found.items() if w}


def check_list(sheet, allowed, seen):
    view = ListView(sheet)
    texts = [title for title, _ in view.d.header] + [t for _, _, t in view.d.texts]
    found = {t: english_words(t, allowed) for t in texts}
    seen[f"list {sheet.text(VIEW_NAME)}"] = {t: w for t, w in found.items() if w}
    return view


def test_every_page_shows_russian_texts(wine, workdir, tmp_path, http_server, make_repo):
    pkgs = distribution()
    make_repo(tmp_path / "www" / "dist", pkgs)
    web = http_server(tmp_path / "www")
    allowed = ALLOWED | catalogue_words(pkgs)
    install_av_service(wine)  # so that the anti-virus page is shown too
    seen = {}  # page -> {text: its English words}

    # A saved legacy site is neither offered nor chosen: the mirror page waits.
    (workdir / "last-mirror").write_bytes(b"ftp://ftp.kartova.org/pub/kartova\n")
    proc = wine.start_setup(["-R", ROOT])
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    wait_page(sheet, 200)
    check_page(sheet, allowed, seen)
    sheet.check(586)  # the advanced install
    # Next passes the anti-virus page by; Back shows it.
    for button, page in ((NEXT, 202), (BACK, 218), (NEXT, 202), (NEXT, 201), (NEXT, 209)):
        sheet.click(button)
        wait_page(sheet, page)
        check_page(sheet, allowed, seen)
    sheet.set_text(540, CACHE)
    sheet.click(NEXT)
    wait_page(sheet, 205)
    check_page(sheet, allowed, seen)
    sheet.click(NEXT)
    wait_page(sheet, 204, timeout=30)
    sheet.set_text(USER_URL, web.url + "dist")
    sheet.click(ADD_URL)
    wait_until(lambda: sheet.control(NEXT).enabled, 10, what="a site chosen")
    check_page(sheet, allowed, seen)
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)

    # Every view of the chooser; in the Category view one package is chosen
    # whose requirement is then taken back, for the dependency page.
    for _ in range(5):
        name = sheet.text(VIEW_NAME)
        check_page(sheet, allowed, seen)
        check_list(sheet, allowed, seen)
        sheet.click(VIEW)
        wait_until(lambda: sheet.text(VIEW_NAME) != name, 10, what="next view")
    v = set_view(sheet, sheet.text(VIEW_NAME))  # back at the Category view
    v.click_text("Devel")
    v.click_cell("needy", v.titles()[2])
    v.click_text("Libs")
    v.click_cell("libdep", v.titles()[2])
    check_list(sheet, allowed, seen)
    sheet.click(NEXT)
    wait_page(sheet, 220)
    check_page(sheet, allowed, seen)
    sheet.click(NEXT)
    wait_page(sheet, 230)  # what will be done
    check_page(sheet, allowed, seen)
    sheet.click(NEXT)
    # The progress page's texts change while it runs: its own tests read them.
    wait_page(sheet, 219, timeout=120)
    check_page(sheet, allowed, seen)
    sheet.click(FINISH)
    assert proc.wait(60) == 0

    pages = [200, 218, 202, 201, 209, 205, 204, 213, 220, 230, 219]
    assert all(page in seen for page in pages), sorted(seen, key=str)
    assert len([k for k in seen if str(k).startswith("list ")]) == 5, sorted(seen, key=str)
    assert {page: found for page, found in seen.items() if found} == {}
