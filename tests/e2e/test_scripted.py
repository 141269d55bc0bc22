"""Scripted unattended runs (-q -a) that name what they want: --packages,
--remove-packages and --categories on top of the default choice, names no
catalogue has, --network-install over a saved "Install", --dry-run and its
plan against the real run, and the --report JSON of a run with a failed
archive; and the express page with --packages."""

import json
import types
from pathlib import Path

import pytest

import harness
import services
from packages import Package
from test_cli import run_cli
from test_install import CACHE, INSTALLED, ROOT, Mirror, distribution, root, run_log
from test_road import EXPRESS_BOXES, FINISH, NEXT


def dist():
    """The install tests' distribution (Base: base-files and bash, which need
    zeta-lib) and two more: extra (Devel) needing extlib, and doc."""
    return distribution() + [
        Package("extlib", files={"usr/lib/libext.a": "ext\n"}, category="Libs"),
        Package("extra", files={"usr/bin/extra": "extra\n"}, category="Devel",
                requires=["extlib"]),
        Package("doc", files={"usr/share/doc/kartova.txt": "doc\n"}, category="Doc"),
    ]


def scripted(wine, workdir, *args, timeout=180, program="setup"):
    """A scripted run of setup.exe -q -a, or of setup-cli.exe (always
    unattended) with program="cli"."""
    if program == "cli":
        code, out, err = run_cli(wine, ["-R", ROOT, "-l", CACHE, *args], workdir, timeout=timeout)
        run = types.SimpleNamespace(returncode=code, stdout=out, stderr=err, cwd=Path(workdir))
    else:
        run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, *args], cwd=workdir,
                             timeout=timeout)
    return run, run_log(wine, run)


# The options are the same in both programs: the cases that show the choice,
# its refusal and the dry run run in each.
PROGRAMS = pytest.mark.parametrize("program", ["setup", "cli"])


def installed(wine):
    db = root(wine, "etc", "setup", "installed.db")
    return sorted(line.split()[0] for line in db.read_text().splitlines()[1:]) if db.is_file() else []


def fetched(web):
    return [r.path.rsplit("/", 1)[-1] for r in web.requests]


def plan_lines(stdout):
    """The plan a dry run printed (setup-cli also prints its phases)."""
    return [line for line in stdout.splitlines()
            if line.split()[:1] in (["install"], ["upgrade"], ["remove"], ["Plan:"])]


def only_catalogue_fetched(web):
    names = fetched(web)
    assert names and all(n.startswith("setup.ini") for n in names), names


@pytest.mark.parametrize("args, wanted", [
    (["--packages=extra"], INSTALLED + ("extlib", "extra")),
    (["--categories=Devel"], INSTALLED + ("extlib", "extra", "tool")),
    (["--packages=doc, tool", "--remove-packages=bash"], ("base-files", "doc", "tool", "zeta-lib")),
], ids=["packages", "categories", "packages-and-removal"])
@PROGRAMS
def test_choice_on_a_fresh_root(wine, workdir, tmp_path, http_server, make_repo, args, wanted,
                                program):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(dist())
    run, log = scripted(wine, workdir, "-s", mirror.site(), *args, program=program)
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == sorted(wanted)
    # Only their archives were fetched.
    archives = sorted(n for n in fetched(mirror.web) if not n.startswith("setup.ini"))
    assert archives == sorted(f"{n}-1.0-1.tar.bz2" for n in wanted)


def test_choice_on_an_existing_root(wine, workdir, tmp_path, http_server, make_repo):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(dist())
    run, log = scripted(wine, workdir, "-s", mirror.site(), "--packages=tool")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == sorted(INSTALLED + ("tool",))
    assert root(wine, "bin", "tool").is_file()

    run, log = scripted(wine, workdir, "-s", mirror.site(), "--packages=extra",
                     "--remove-packages=tool")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == sorted(INSTALLED + ("extlib", "extra"))
    assert not root(wine, "bin", "tool").exists()
    assert root(wine, "bin", "extra").read_text() == "extra\n"
    assert "Uninstalling tool" in log


@pytest.mark.parametrize("args, line", [
    (["--packages=extra,ghost"], "No catalogue has package ghost (--packages)"),
    (["--categories=Devel,Nope"], "No catalogue has category Nope (--categories)"),
    (["--remove-packages=phantom"], "No package phantom to remove (--remove-packages): it is "
                                    "neither installed nor in a catalogue"),
    (["--remove-packages=zeta-lib"], "Package zeta-lib cannot be removed (--remove-packages): "
                                     "required by base-files"),
], ids=["package", "category", "removal", "required-removal"])
@PROGRAMS
def test_refused_choice_ends_before_anything_is_fetched(wine, workdir, tmp_path, http_server,
                                                         make_repo, args, line, program):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(dist())
    run, log = scripted(wine, workdir, "-s", mirror.site(), *args, r"--report=C:\refused.json",
                        program=program)
    assert run.returncode == 1, log[-3000:]
    assert line in log
    only_catalogue_fetched(mirror.web)
    assert installed(wine) == []
    # The report of a run that ended before its plan.
    report = report_of(wine, "refused.json")
    assert (report["exit_code"], report["planned"], report["packages"]) == (1, False, [])


@pytest.mark.parametrize("option, wanted", [([], []), (["--network-install"], list(INSTALLED))],
                         ids=["saved-action", "network-install"])
def test_network_install_over_a_saved_install(wine, tmp_path, http_server, make_repo, option,
                                              wanted):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(dist())
    cache = wine.unixpath(CACHE)
    cache.mkdir(parents=True)
    (cache / "last-action").write_text("Install\n")
    run, log = scripted(wine, cache, "-s", mirror.site(), *option)
    assert run.returncode == 0, log[-3000:]
    # Without the option the saved action makes it an install from the
    # (empty) package directory: nothing at all.
    assert installed(wine) == sorted(wanted)
    if option:
        assert (f'Saved action "Install" in {CACHE}\\last-action not taken: option '
                "--network-install chooses the source") in log


def report_of(wine, name):
    return json.loads(wine.unixpath(CACHE).parent.joinpath(name).read_text(encoding="utf-8"))


def plan_lists(report):
    return [(p["name"], p["action"], p["old_version"], p["new_version"])
            for p in report["packages"] if p["action"] != "keep"]


def kept(report):
    return [(p["name"], p["old_version"], p["outcome"]) for p in report["packages"]
            if p["action"] == "keep"]


@PROGRAMS
def test_dry_run_plans_what_the_real_run_does(wine, workdir, tmp_path, http_server, make_repo,
                                              program):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(dist())
    # On a fresh root: not even the root is made.
    run, log = scripted(wine, workdir, "-s", mirror.site(), "--packages=tool", "--dry-run",
                        program=program)
    assert run.returncode == 0, log[-3000:]
    plan = plan_lines(run.stdout)
    assert [line.split()[:2] for line in plan[:-1]] == [
        ["install", n] for n in sorted(INSTALLED + ("tool",))]
    assert not root(wine).exists(), sorted(str(p) for p in root(wine).rglob("*"))
    only_catalogue_fetched(mirror.web)

    run, log = scripted(wine, workdir, "-s", mirror.site(), "--packages=tool", program=program)
    assert run.returncode == 0, log[-3000:]
    before = {p.relative_to(root(wine)): p.stat().st_mtime_ns
              for p in root(wine).rglob("*") if p.is_file()}

    # An upgrade of base-files, extra to install, tool to remove.
    newer = dist()
    newer[0] = Package("base-files", "1.1-1", files={"etc/base.conf": "base 1.1-1\n"},
                       requires=["zeta-lib"])
    mirror.publish(newer, timestamp=1700000100)
    mirror.web.requests.clear()
    wanted = ["--packages=extra", "--remove-packages=tool"]
    run, log = scripted(wine, workdir, "-s", mirror.site(), *wanted, "--dry-run",
                        r"--report=C:\dry.json", program=program)
    assert run.returncode == 0, log[-3000:]
    only_catalogue_fetched(mirror.web)
    after = {p.relative_to(root(wine)): p.stat().st_mtime_ns
             for p in root(wine).rglob("*") if p.is_file()}
    assert after == before, "the dry run changed the root"
    size = {n: mirror.archive(n, v).size for n, v in
            (("base-files", "1.1-1"), ("extlib", "1.0-1"), ("extra", "1.0-1"))}
    expected = [("upgrade", "base-files", "1.0-1", "1.1-1", size["base-files"]),
                ("install", "extlib", "-", "1.0-1", size["extlib"]),
                ("install", "extra", "-", "1.0-1", size["extra"]),
                ("remove", "tool", "1.0-1", "-", 0)]
    lines = [f"{a} {n} {o} {v} download {s} root {s}" for a, n, o, v, s in expected]
    total = sum(size.values())
    assert plan_lines(run.stdout) == lines + [
        f"Plan: 4 to change, 2 kept, {total} bytes to download, {total} bytes in the root"]
    dry = report_of(wine, "dry.json")
    assert all(p["outcome"] == "planned" for p in dry["packages"] if p["action"] != "keep")
    assert dry["exit_code"] == 0 and dry["options"]["dry_run"] is True

    planned = "\n".join(plan_lines(run.stdout)) + "\n"
    run, log = scripted(wine, workdir, "-s", mirror.site(), *wanted, r"--report=C:\real.json",
                        program=program)
    assert run.returncode == 0, log[-3000:]
    # The run logs the plan its dry run printed (the wizard's summary page
    # shows it, an unattended run passes that page by).
    assert "Plan of the run:\n" + planned in log.replace("\r\n", "\n")
    real = report_of(wine, "real.json")
    assert plan_lists(real) == plan_lists(dry) == [(n, a, o.strip("-"), v.strip("-"))
                                                   for a, n, o, v, _ in expected]
    assert [p["outcome"] for p in real["packages"]] == ["upgraded", "installed", "installed",
                                                        "removed", "kept", "kept"]
    assert kept(real) == kept(dry) == [("bash", "1.0-1", "kept"), ("zeta-lib", "1.0-1", "kept")]
    assert installed(wine) == sorted(INSTALLED + ("extlib", "extra"))
    assert real["exit_code"] == 0


def dist_with_extra(**extra):
    return [p if p.name != "extra" else Package("extra", files=p.files, category="Devel",
                                                  requires=["extlib"], **extra) for p in dist()]


@pytest.mark.parametrize("case", ["not-delivered", "digest", "download-only"])
def test_report_of_a_run_with_a_failed_archive(wine, workdir, tmp_path, http_server, make_repo,
                                               case):
    repo = make_repo(tmp_path / "www", dist_with_extra(md5="0" * 32) if case == "digest"
                     else dist())
    lost = repo.archive("extra", "1.0-1")
    web = http_server(repo.directory, routes={"/" + lost.rel: services.Response(404)}
                      if case != "digest" else None)
    args = ["-D"] if case == "download-only" else []
    run, log = scripted(wine, workdir, "-s", web.url, "--packages=extra", *args,
                        r"--report=C:\report.json")
    assert run.returncode == 2, log[-3000:]
    report = report_of(wine, "report.json")
    assert report["exit_code"] == 2
    assert report["sites"] == [web.url]
    assert report["options"]["packages"] == ["extra"]
    done, action = ("downloaded", "download") if args else ("installed", "install")
    outcomes = {p["name"]: (p["action"], p["outcome"]) for p in report["packages"]}
    assert outcomes == {name: (action, done) for name in INSTALLED + ("extlib",)} | {
        "extra": (action, "failed")}
    extra = next(p for p in report["packages"] if p["name"] == "extra")
    reason = {"digest": f"MD5 failure for file://{CACHE}/{harness.url_escape(web.url)}/{lost.rel}"
              }.get(case, f"not delivered by {web.url}: the fetch failed")
    assert extra["reason"] == reason, extra
    assert extra["new_version"] == "1.0-1" and extra["download_bytes"] == lost.size
    assert installed(wine) == ([] if args else sorted(INSTALLED + ("extlib",)))


def test_express_page_adds_the_named_packages(wine, workdir, tmp_path, http_server, make_repo):
    # Interactive: the options join what the boxes ask for when Next is pressed.
    mirror = Mirror(http_server, tmp_path, make_repo).publish(
        dist() + [Package(name, category="Devel") for name in EXPRESS_BOXES])
    proc = wine.start_setup(["-R", ROOT, "-l", CACHE, "-s", mirror.site(), "--packages=extra"],
                            cwd=workdir)
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    sheet.click(NEXT)
    harness.wait_page(sheet, 222, timeout=60)
    sheet.check(EXPRESS_BOXES["gdb"], 1)
    harness.next_past_summary(sheet)
    harness.wait_page(sheet, 219, timeout=120)
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    assert installed(wine) == sorted(INSTALLED + ("extlib", "extra", "gdb"))


def test_refused_choice_in_an_interactive_run_says_why(wine, workdir, tmp_path, http_server,
                                                       make_repo):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(dist())
    proc = wine.start_setup(["-R", ROOT, "-l", CACHE, "-s", mirror.site(), "--packages=ghost"],
                            cwd=workdir)
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    sheet.click(NEXT)
    harness.wait_page(sheet, 222, timeout=60)
    sheet.click(NEXT)
    box = wine.helper.wait_message_box(timeout=60)
    assert box.message == "No catalogue has package ghost (--packages)\r\n"
    box.click(harness.IDOK)
    assert proc.wait(60) == 1
    only_catalogue_fetched(mirror.web)
