"""scripts/check-layers: an include is refused when it runs back up the
folders' order or sideways between the two front ends, and the tree as it
is passes."""

import subprocess
from pathlib import Path

import pytest

TOP = Path(__file__).resolve().parents[2]
CHECK = TOP / "scripts" / "check-layers"

CASES = [
    # (file, include, refused)
    ("entry/setup_main.cc", "ui/wizard.h", False),
    ("entry/cli_main.cc", "console/run.h", False),
    ("ui/page.cc", "install/install.h", False),
    ("console/run.cc", "startup/log.h", False),
    ("install/install.cc", "selection/pick_view.h", False),
    ("net/settings.cc", "net/site.h", False),
    ("startup/log.cc", "string_ids.h", False),
    ("catalogue/ini_find.cc", "net/geturl.h", False),
    ("startup/log.cc", "streams/io_stream.h", True),
    ("startup/main.cc", "catalogue/catalogue_gate.h", True),
    ("net/site.cc", "catalogue/package_db.h", True),
    ("install/download.cc", "ui/threebar.h", True),
    ("ui/run_wizard.cc", "entry/run_steps.h", True),
    ("ui/boxes.cc", "console/progress.h", True),
    ("console/progress.cc", "ui/boxes.h", True),
    ("selection/pick_view.cc", "../ui/chooser.h", True),
]


def run_check(src):
    return subprocess.run([str(CHECK), str(src)], capture_output=True, text=True)


@pytest.mark.parametrize("path,include,refused", CASES)
def test_include_direction(tmp_path, path, include, refused):
    source = tmp_path / path
    source.parent.mkdir(parents=True)
    source.write_text(f'// a module\n#include <string>\n  #  include "{include}"\n')
    result = run_check(tmp_path)
    assert result.returncode == (1 if refused else 0), result.stderr
    if refused:
        assert f"{path}:3: includes {include}" in result.stderr


def test_unknown_folder_is_refused(tmp_path):
    (tmp_path / "extras").mkdir()
    (tmp_path / "extras" / "x.cc").write_text('#include "startup/log.h"\n')
    result = run_check(tmp_path)
    assert result.returncode == 1
    assert "extras/ has no place in the layer order" in result.stderr


def test_the_tree_passes():
    result = run_check(TOP / "src")
    assert result.returncode == 0, result.stderr
