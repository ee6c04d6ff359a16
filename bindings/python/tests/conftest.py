import os

import pytest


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
