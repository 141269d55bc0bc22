"""The last page's shortcuts under the options that turn them off, and its
download-only form, in whole unattended runs against a real HTTP mirror."""

import pytest

from packages import Package
from test_install import Mirror, menu_dir, root, run_setup


def small_distribution():
    return [Package("base-files", files={"etc/base.conf": "base\n"})]


def links(wine):
    desktop = wine.c("users", "Public", "Desktop", "Kartova.lnk")
    menu = menu_dir(wine) / "Kartova" / "Kartova" / "Kartova Shell.lnk"
    return desktop.is_file(), menu.is_file()


# options, desktop link made, start-menu link made
OPTIONS = [([], True, True), (["-n"], False, False), (["-N", "-d"], False, False),
           (["-N"], True, False), (["-d"], False, True)]


@pytest.mark.parametrize("options,desktop,menu", OPTIONS,
                         ids=[" ".join(o[0]) or "none" for o in OPTIONS])
def test_shortcut_options(wine, workdir, tmp_path, http_server, make_repo, options, desktop,
                          menu):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(small_distribution())
    run, log = run_setup(wine, workdir, "-s", mirror.site(), *options)
    assert run.returncode == 0, log[-3000:]
    # Launcher and icon come with every install; only the links follow the options.
    assert root(wine, "Kartova.bat").is_file()
    assert root(wine, "Kartova.ico").is_file()
    assert links(wine) == (desktop, menu)


def test_download_only_makes_no_launcher_or_links(wine, workdir, tmp_path, http_server,
                                                  make_repo):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(small_distribution())
    run, log = run_setup(wine, workdir, "-D", "-s", mirror.site())
    assert run.returncode == 0, log[-3000:]
    assert not root(wine, "Kartova.bat").exists()
    assert not root(wine, "Kartova.ico").exists()
    assert links(wine) == (False, False)
    assert "Downloaded " in log
