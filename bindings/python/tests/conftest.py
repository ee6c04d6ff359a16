import os
import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
PACKAGE_ROOT = HERE.parent  # bindings/python

# Run from the package's own folder (or anywhere) without installing it, the
# tests take the package beside them; an installed one comes first.
try:
    import tabulon
except ImportError:
    sys.path.insert(0, str(PACKAGE_ROOT))
    import tabulon

from tabulon import _native  # noqa: E402

# The library: TABULON_LIBRARY when set, beside the package when it came
# with it (an installed wheel), else the repository's own build.
_beside = [pathlib.Path(tabulon.__file__).parent / n for n in _native.NAMES]
if not os.environ.get(_native.ENV_VAR) and not any(p.exists() for p in _beside):
    _built = PACKAGE_ROOT.parent.parent / "build" / _native.NAMES[0]
    if _built.exists():
        os.environ[_native.ENV_VAR] = str(_built)


def make_report(groups):
    """A report of `groups` row groups of two rows each."""
    rows = "".join(
        '<tr><td rowspan="2">G%d</td><td>x</td></tr>\n<tr><td>y</td></tr>\n' % g
        for g in range(1, groups + 1)
    )
    return (
        '<html><head><title>t</title></head><body>\n<table id="maintable"><tbody>\n'
        '<tr><td class="columnHeading">A</td><td class="columnHeading">B</td></tr>\n'
        + rows
        + "</tbody></table>\n</body></html>\n"
    )


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A directory for the test, with the library's staging kept inside it
    (and checked to be left empty)."""
    staging = tmp_path / "tmp"
    staging.mkdir()
    monkeypatch.setenv("TMPDIR", str(staging))
    yield tmp_path
    assert os.listdir(staging) == []


@pytest.fixture
def report(work):
    path = work / "q1 sales.html"
    path.write_text(make_report(5))
    return path
