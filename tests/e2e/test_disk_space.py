"""Unattended runs against a small real file system mapped into the prefix as
drive K: (a 4 MiB tmpfs): a download or an install that cannot fit is refused
before anything changes, and a disk that fills anyway (the test fills it from
outside while setup.exe runs) leaves a partial download to continue and an
install that the root, installed.db and the file lists agree on."""

import gzip
import os
import random
import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

import harness
from harness import url_escape
from packages import Package


MiB = 1024 * 1024
C_ROOT, C_CACHE = r"C:\kartova", r"C:\kcache"
K_ROOT, K_CACHE = r"K:\kartova", r"K:\kcache"


@dataclass
class SmallDrive:
    letter: str
    path: Path  # the mount point

    def unix(self, winpath):
        """The file under the mount point of a K:\\ path."""
        assert winpath[:2].upper() == self.letter
        return self.path.joinpath(*[p for p in re.split(r"[\\/]", winpath[2:]) if p])

    def free(self):
        stats = os.statvfs(self.path)
        return stats.f_bavail * stats.f_frsize

    def fill(self, leave):
        """Writes a file that leaves `leave` bytes free."""
        with open(self.path / "filler.bin", "wb") as out:
            out.write(b"\0" * (self.free() - leave))


@pytest.fixture
def small_drive(wine, tmp_path):
    """A 4 MiB tmpfs mounted by the test and mapped as K: (a dosdevices link);
    unmounted at the end, also when the test fails."""
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root")
    mount_point = tmp_path / "k-drive"
    mount_point.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "kartova-k", str(mount_point)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
    link = wine.path / "dosdevices" / "k:"
    try:
        link.symlink_to(mount_point)
        yield SmallDrive("K:", mount_point)
    finally:
        link.unlink(missing_ok=True)
        # A Wine process still holding a file there must not keep the mount.
        if subprocess.run(["umount", str(mount_point)], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", str(mount_point)], check=True)


def noise(size, seed=1):
    return random.Random(seed).randbytes(size)


def unix_of(wine, drive, winpath):
    return drive.unix(winpath) if winpath.upper().startswith("K:") else wine.unixpath(winpath)


def run_setup(wine, workdir, drive, site, root, cache):
    run = wine.run_setup(["-q", "-a", "-R", root, "-l", cache, "-s", site], cwd=workdir,
                         timeout=180)
    for d in (unix_of(wine, drive, root) / "var" / "log", unix_of(wine, drive, cache), run.cwd):
        if (d / "setup.log.full").is_file():
            return run, harness.read_ansi(d / "setup.log.full")
    return run, ""


def publish(make_repo, tmp_path, files, version="1.0-1", compression="bz2"):
    return make_repo(tmp_path / "www" / "dist",
                     [Package("payload", version, files=files, compression=compression)])


# Refused before anything changes: the archive does not fit in the cache
# (random bytes do not compress), or it fits but its contents do not fit in
# the root (zeros compress to almost nothing).
@pytest.mark.parametrize("step, root, cache, files, what", [
    ("download", C_ROOT, K_CACHE, {"usr/share/payload/noise.bin": noise(5 * MiB)}, "загрузки"),
    ("install", K_ROOT, C_CACHE, {"usr/share/payload/zeros.bin": bytes(6 * MiB)}, "установки"),
])
def test_step_that_cannot_fit_is_refused(wine, workdir, tmp_path, http_server, make_repo,
                                         small_drive, step, root, cache, files, what):
    repo = publish(make_repo, tmp_path, files)
    web = http_server(tmp_path / "www")
    run, log = run_setup(wine, workdir, small_drive, web.url + "dist", root, cache)
    assert run.returncode == 1, log[-3000:]
    line = re.search(rf"Not enough free space on K: for the {step}: (\d+) bytes needed, (\d+) free",
                     log)
    assert line, log[-3000:]
    need, free = int(line.group(1)), int(line.group(2))
    assert need > free
    assert abs(free - 4 * MiB) < MiB / 2
    box = re.search(rf"mbox fatal: Недостаточно места на диске K: для {what} пакетов: "
                    r"нужно (\d+),(\d) МБ, свободно (\d+),(\d) МБ\.", log)
    assert box, log[-3000:]
    assert float(f"{box.group(1)}.{box.group(2)}") >= need / MiB
    assert float(f"{box.group(3)}.{box.group(4)}") <= free / MiB

    # Nothing was fetched (the refused download), nothing unpacked.
    archive = repo.archive("payload")
    site_dir = unix_of(wine, small_drive, cache) / url_escape(web.url + "dist")
    fetched = [r.path for r in web.requests if r.path.endswith(".tar.bz2")]
    assert (site_dir / archive.rel).exists() == (step == "install"), fetched
    assert bool(fetched) == (step == "install")
    assert not (site_dir / (archive.rel + ".tmp")).exists()
    top = unix_of(wine, small_drive, root)
    assert not (top / "etc" / "setup" / "installed.db").exists()
    assert not (top / "etc" / "setup" / "payload.lst.gz").exists()
    assert not (top / "usr" / "share" / "payload").exists()


def test_disk_filling_during_download_keeps_the_partial_copy(wine, workdir, tmp_path, http_server,
                                                             make_repo, small_drive):
    repo = publish(make_repo, tmp_path, {"usr/share/payload/noise.bin": noise(2 * MiB + 500000)})
    archive = repo.archive("payload")
    filled = []

    def fill_first(request):
        # The size check has passed by now: something else takes the space.
        if not filled:
            small_drive.fill(leave=MiB)
            filled.append(request.path)
        return None  # serve the file

    web = http_server(tmp_path / "www", routes={"/dist/" + archive.rel: fill_first})
    site = web.url + "dist"
    run, log = run_setup(wine, workdir, small_drive, site, C_ROOT, K_CACHE)
    assert filled
    assert run.returncode != 0, log[-3000:]
    local = f"{K_CACHE}/{url_escape(site)}/{archive.rel}"
    failed = re.search(rf"Writing {re.escape(local)}\.tmp failed after (\d+) bytes: ", log)
    assert failed, log[-3000:]
    tmp = small_drive.unix(local + ".tmp")
    assert 0 < tmp.stat().st_size < archive.size
    assert not small_drive.unix(local).exists()
    assert not wine.unixpath(C_ROOT).joinpath("usr", "share", "payload").exists()

    # With the space back, the next run continues the copy where it stopped.
    kept = tmp.stat().st_size
    (small_drive.path / "filler.bin").unlink()
    run, log = run_setup(wine, workdir, small_drive, site, C_ROOT, C_CACHE.replace("C:", "K:"))
    assert run.returncode == 0, log[-3000:]
    assert f"at byte {kept}" in log, log[-3000:]
    assert small_drive.unix(local).read_bytes() == archive.path.read_bytes()
    assert not tmp.exists()
    noise_file = wine.unixpath(C_ROOT).joinpath("usr", "share", "payload", "noise.bin")
    assert noise_file.read_bytes() == noise(2 * MiB + 500000)


def list_of(top, name):
    return gzip.decompress((top / "etc" / "setup" / f"{name}.lst.gz").read_bytes()).decode()


def test_disk_filling_during_install_leaves_the_package_out_whole(wine, workdir, tmp_path,
                                                                  http_server, make_repo,
                                                                  small_drive):
    # The old version's pre-remove script takes 1.5 MiB the size check counted
    # as free, after the check: the new version's 3 MiB then cannot all go in.
    old = {"usr/share/payload/old.bin": noise(3 * MiB // 2),
           "etc/preremove/payload.bat":
               '@copy /b "%KARTOVA_ROOT%\\usr\\share\\payload\\old.bin" '
               '"%KARTOVA_ROOT%\\taken.bin"\r\n'}
    new = {f"usr/share/payload/{n}.bin": noise(MiB, seed) for seed, n in enumerate("abc", 2)}
    publish(make_repo, tmp_path, old)
    web = http_server(tmp_path / "www")
    site = web.url + "dist"
    run, log = run_setup(wine, workdir, small_drive, site, K_ROOT, C_CACHE)
    assert run.returncode == 0, log[-3000:]
    top = small_drive.unix(K_ROOT)
    assert "payload payload-1.0-1.tar.bz2" in (top / "etc" / "setup" / "installed.db").read_text()

    publish(make_repo, tmp_path, new, version="2.0-1")
    run, log = run_setup(wine, workdir, small_drive, site, K_ROOT, C_CACHE)
    assert (top / "taken.bin").is_file(), "the pre-remove script ran"
    assert run.returncode != 0, log[-3000:]
    assert "Not enough free space" not in log, "the check passed"
    full = re.search(r"Failed to output frxfile:///usr/share/payload/(\w)\.bin: the disk is full",
                     log)
    assert full, log[-3000:]
    assert (f"Unable to write frxfile:///usr/share/payload/{full.group(1)}.bin: the disk is full;"
            " payload is not installed") in log
    assert "In-use files" not in log and ".new" not in log
    # The old version went, the new one is not there: nothing of either stays,
    # no file list, and installed.db has no line for it.
    assert not (top / "usr" / "share" / "payload").exists()
    assert not (top / "etc" / "setup" / "payload.lst.gz").exists()
    assert "payload" not in (top / "etc" / "setup" / "installed.db").read_text()


def test_wizard_shows_the_refusal_in_a_box(wine, workdir, tmp_path, http_server, make_repo,
                                           small_drive):
    publish(make_repo, tmp_path, {"usr/share/payload/zeros.bin": bytes(6 * MiB)})
    web = http_server(tmp_path / "www")
    proc, sheet = harness.to_connection_page(
        wine, ["-a", "-R", K_ROOT, "-l", C_CACHE, "-s", web.url + "dist"])
    sheet.click(harness.SHEET_NEXT)
    harness.wait_page(sheet, 213, timeout=60)  # the chooser
    # The archive is small: the summary page cannot tell that its contents
    # will not fit, the install step can.
    harness.next_past_summary(sheet)
    box = wine.helper.wait_message_box(timeout=60)
    wine.screenshot("no-space-box")
    assert re.fullmatch(r"Недостаточно места на диске K: для установки пакетов: нужно 6,\d МБ, "
                        r"свободно [34],\d МБ\.\nОсвободите место на диске или выберите меньше "
                        r"пакетов\.", box.message), box.message
    box.click(harness.IDOK)
    assert proc.wait(60) == 1
    top = small_drive.unix(K_ROOT)
    assert not (top / "etc" / "setup" / "installed.db").exists()
    assert not (top / "usr" / "share" / "payload").exists()


@pytest.mark.parametrize("root, cache, warned", [
    (K_ROOT, C_CACHE, "K"),  # the archive's size in the root
    (C_ROOT, K_CACHE, "K"),  # the download in the cache
])
def test_summary_page_says_what_does_not_fit_and_refuses_next(wine, workdir, tmp_path, http_server,
                                                             make_repo, small_drive, root, cache,
                                                             warned):
    repo = publish(make_repo, tmp_path, {"usr/share/payload/noise.bin": noise(5 * MiB)})
    web = http_server(tmp_path / "www")
    proc, sheet = harness.to_connection_page(
        wine, ["-a", "-R", root, "-l", cache, "-s", web.url + "dist"])
    sheet.click(harness.SHEET_NEXT)
    harness.wait_page(sheet, 213, timeout=60)
    sheet.click(harness.SHEET_NEXT)
    harness.wait_page(sheet, 230)
    wine.screenshot("summary-no-space")
    assert sheet.text(710) == "Будут установлены (1):\r\n    payload 1.0-1"
    size = repo.archive("payload").size
    tenths = -(-size * 10 // MiB)  # rounded up
    assert f"Загрузить: {tenths // 10},{tenths % 10} МБ." in sheet.text(711)
    assert re.fullmatch(rf"Недостаточно места на диске {warned}: \(нужно 5,\d МБ, свободно [0-4],\d МБ\)\. "
                        r"Освободите место или выберите меньше пакетов\.", sheet.text(712)), (
        sheet.text(712))
    assert not sheet.control(harness.SHEET_NEXT).enabled
    sheet.click(2)  # Cancel
    assert proc.wait(60) == 0
    assert not web.requests or all(".tar" not in r.path for r in web.requests)
