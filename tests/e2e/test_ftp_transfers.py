"""How FTP transfers end, in whole unattended runs (-q -a) against pyftpdlib
servers that end them in legal but less common ways: the final reply of
every transfer is read before its control connection is used again (a 250
completes a transfer as a 226 does; a 426 ends the connection), a transfer
the server broke off is a failed fetch whose log line names the reply (a
catalogue is then not read, an archive keeps its part for the next run to
continue), and the kept control connections get QUIT when their step
ends."""

import os

import pytest

from harness import url_escape, wait_until
from packages import Package
from test_parallel import CACHE, cached_archives, installed, log_lines, packages, run_unattended

ABORTED = "426 Connection closed; transfer aborted."


def logins(ftp):
    return [cmd for cmd, _ in ftp.commands if cmd == "USER"]


def broken_off(url, reply=ABORTED):
    return f'Fetch of {url} failed: the server ended the transfer with "{reply}"'


@pytest.mark.parametrize("case", ["250 for every transfer", "426 after all of p00's data"])
def test_final_reply_of_every_transfer_is_read(wine, workdir, tmp_path, ftp_server, make_repo,
                                               case):
    repo = make_repo(tmp_path / "ftp" / "dist", packages(3))
    first = "/dist/" + repo.archive("p00").rel
    replies = {
        "250 for every transfer": lambda path: "250 Requested file action okay, completed.",
        "426 after all of p00's data": lambda path: ABORTED if path == first else None,
    }
    ftp = ftp_server(tmp_path / "ftp", final_reply=replies[case])
    site = ftp.url + "dist"
    run, log = run_unattended(wine, workdir, site, "--connections=1")
    archives = [arg for cmd, arg in ftp.commands if cmd == "RETR" and ".tar" in arg]
    assert archives == ["/dist/" + repo.archive(f"p{i:02d}").rel for i in range(3)], ftp.commands
    if case == "250 for every transfer":
        assert run.returncode == 0, log[-3000:]
        assert installed(wine) == ["p00", "p01", "p02"]
        # One login for the catalogue's step and one for the download's.
        assert len(logins(ftp)) == 2, ftp.commands
    else:
        assert run.returncode == 2, log[-3000:]
        assert installed(wine) == ["p01", "p02"]
        assert broken_off(site + "/" + repo.archive("p00").rel) in log_lines(log)
        # The connection that took the 426 was ended; the next archive logs in anew.
        assert len(logins(ftp)) == 3, ftp.commands
        assert cached_archives(wine) == sorted(repo.archive(f"p{i:02d}").path.name
                                               for i in (1, 2))


def test_broken_off_catalogue_is_not_read(wine, workdir, tmp_path, ftp_server, make_repo):
    # setup.ini alone on the site, broken off where p08's lines begin: what
    # came reads as a catalogue without the last four packages.
    repo = make_repo(tmp_path / "ftp" / "dist", packages(12))
    ini = repo.ini_path.read_bytes()
    ftp = ftp_server(tmp_path / "ftp", cut={"/dist/setup.ini": ini.index(b"@ p08")},
                     final_reply=lambda path: ABORTED if path == "/dist/setup.ini" else None)
    site = ftp.url + "dist"
    run, log = run_unattended(wine, workdir, site)
    assert ("RETR", "/dist/setup.ini") in ftp.commands
    assert broken_off(site + "/setup.ini") in log_lines(log)
    assert run.returncode == 1, log[-3000:]
    assert "Unattended setup failed: no usable setup.ini from the selected sites" in log_lines(log)
    assert not [arg for cmd, arg in ftp.commands if cmd == "RETR" and ".tar" in arg]


def test_broken_off_archive_keeps_its_part_for_the_next_run(wine, workdir, tmp_path, ftp_server,
                                                            make_repo):
    big = Package("big00", files={"usr/share/big00.bin": os.urandom(100_000)})
    repo = make_repo(tmp_path / "ftp" / "dist", [big] + packages(1))
    archive = repo.archive("big00")
    path = "/dist/" + archive.rel
    kept = archive.size * 6 // 10
    ftp = ftp_server(tmp_path / "ftp", cut={path: kept},
                     final_reply=lambda retrieved: ABORTED if retrieved == path else None)
    site = ftp.url + "dist"
    local = f"{CACHE}/{url_escape(site)}/{archive.rel}"
    run, log = run_unattended(wine, workdir, site)
    assert run.returncode == 2, log[-3000:]
    assert broken_off(f"{site}/{archive.rel}") in log_lines(log)
    assert wine.unixpath(local + ".tmp").read_bytes() == archive.path.read_bytes()[:kept]
    assert installed(wine) == ["p00"]

    ftp.cut.clear()
    ftp.final_reply = lambda retrieved: None
    ftp.commands.clear()
    run, log = run_unattended(wine, workdir, site)
    assert run.returncode == 0, log[-3000:]
    assert [(cmd, arg) for cmd, arg in ftp.commands if cmd == "REST" or arg == path] == [
        ("REST", str(kept)), ("RETR", path)]
    assert installed(wine) == ["big00", "p00"]
    assert wine.unixpath(local).read_bytes() == archive.path.read_bytes()


def test_kept_connections_quit_when_their_step_ends(wine, workdir, tmp_path, ftp_server,
                                                     make_repo):
    make_repo(tmp_path / "ftp" / "dist", packages(2))
    ftp = ftp_server(tmp_path / "ftp")
    run, log = run_unattended(wine, workdir, ftp.url + "dist", "--connections=1")
    assert run.returncode == 0, log[-3000:]
    # The catalogue's step ends before the download's starts.
    wait_until(lambda: [cmd for cmd, _ in ftp.commands if cmd in ("USER", "QUIT")]
               == ["USER", "QUIT", "USER", "QUIT"], timeout=10, what=f"QUITs in {ftp.commands}")
