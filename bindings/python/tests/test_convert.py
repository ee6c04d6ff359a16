import gc
import os
import pathlib
import subprocess
import sys
import threading
import zipfile

import pytest

import tabulon
from conftest import make_report


def links(index_path):
    return pathlib.Path(index_path).read_text().count("<a href=")


@pytest.mark.parametrize("kind", [str, os.fsencode, pathlib.Path])
def test_directory_and_archive_from_every_kind_of_path(work, report, kind):
    (work / "out").mkdir()
    r = tabulon.convert(kind(str(report)), kind(str(work / "out")), max_rows=2)
    assert (r.pages, r.cancelled) == (3, False)
    assert r.path == os.path.join(str(work / "out"), "q1 sales")
    assert links(os.path.join(r.path, "index.html")) == 3

    r = tabulon.convert(kind(str(report)), kind(str(work / "a.ZIP")), name="Q")
    assert r.pages == 1 and r.path == str(work / "a.ZIP")
    names = zipfile.ZipFile(r.path).namelist()
    assert "index.html" in names and "Q\\Q(1-5).html" in names


def test_a_taken_name_and_the_mode_chosen_explicitly(work, report):
    (work / "out").mkdir()
    first = tabulon.convert(report, work / "out", name="R")
    second = tabulon.convert(report, work / "out", name="R")
    assert os.path.basename(first.path) == "R"
    assert os.path.basename(second.path) == "R1"
    # zip=False into a directory whose name ends in .zip, zip=True elsewhere.
    (work / "d.zip").mkdir()
    assert tabulon.convert(report, work / "d.zip", zip=False).path == str(work / "d.zip" / "q1 sales")
    assert zipfile.is_zipfile(tabulon.convert(report, work / "archive", zip=True).path)


def test_astral_and_accented_names_reach_the_library_whole(work):
    name = "Q1 \U0001F600 Umsätze \U00020000"
    source = work / ("bericht \U0001F4CA.html")
    source.write_text(make_report(3))
    extra = work / ("logo \U0001F5BC.png")
    extra.write_bytes(b"png")
    (work / "out").mkdir()
    r = tabulon.convert(source, work / "out", name=name, extras=[extra], max_rows=1)
    pages = pathlib.Path(r.path) / name
    assert r.path == str(work / "out" / name)
    assert sorted(os.listdir(pages)) == sorted(
        ["%s(%d-%d).html" % (name, i, i) for i in (1, 2, 3)] + [extra.name]
    )
    assert not extra.exists()
    assert name in (pathlib.Path(r.path) / "index.html").read_text(encoding="utf-8")


def test_results_1_and_2_raise_and_bad_arguments_never_reach_the_library(work, report):
    (work / "out").mkdir()
    (work / "plain.html").write_text("<html><body><p>no table</p></body></html>")
    with pytest.raises(tabulon.InputError):
        tabulon.convert(work / "plain.html", work / "out")
    with pytest.raises(tabulon.InputError):
        tabulon.convert(work / "missing.html", work / "out")
    extra = work / "kept.png"
    extra.write_bytes(b"png")
    with pytest.raises(tabulon.OutputError):
        tabulon.convert(report, work / "no-such-dir" / "x.zip", extras=[extra])
    assert extra.read_bytes() == b"png"
    assert issubclass(tabulon.InputError, tabulon.Error)
    assert issubclass(tabulon.OutputError, tabulon.Error)

    for bad, error in [
        (dict(name="a\0b"), ValueError),
        (dict(name="\udc80"), ValueError),  # a lone surrogate has no UTF-16 form
        (dict(max_rows=2**31), ValueError),
        (dict(max_bytes="1"), TypeError),
        (dict(extras=[3]), TypeError),
        (dict(progress=5), TypeError),
    ]:
        with pytest.raises(error):
            tabulon.convert(report, work / "out", **bad)
    assert os.listdir(work / "out") == []


def test_progress_is_called_per_page_and_its_callback_survives_collection(work, report):
    (work / "out").mkdir()
    seen = []

    def progress(fraction):
        gc.collect()  # the callback object must be held by the call, not by luck
        seen.append(fraction)

    r = tabulon.convert(report, work / "out", max_rows=1, progress=progress)
    assert r.pages == len(seen) == 5
    assert seen == sorted(seen) and 0 < seen[0] and seen[-1] <= 1.01


def test_an_exception_in_progress_cancels_and_is_raised_after_the_call(work):
    source = work / "big.html"
    source.write_text(make_report(3000))
    (work / "out").mkdir()
    calls = []

    class Stop(Exception):
        pass

    def progress(fraction):
        calls.append(fraction)
        if len(calls) == 2:
            raise Stop("enough")

    with pytest.raises(Stop, match="enough"):
        tabulon.convert(source, work / "out", max_rows=1, progress=progress)
    # Cancelled after the second page: the pages so far were delivered, and
    # progress was not called again once it had raised.
    assert len(calls) == 2
    assert links(work / "out" / "big" / "index.html") < 3000


def test_cancel_from_another_thread(work):
    source = work / "big.html"
    source.write_text(make_report(20000))
    (work / "out").mkdir()
    started = threading.Event()
    resume = threading.Event()

    def progress(fraction):
        started.set()
        resume.wait(0.01)

    def canceller():
        started.wait(60)
        tabulon.cancel()
        resume.set()

    t = threading.Thread(target=canceller)
    t.start()
    r = tabulon.convert(source, work / "out", max_rows=1, progress=progress)
    t.join()
    assert r.cancelled
    assert 0 < r.pages < 20000
    assert links(os.path.join(r.path, "index.html")) == r.pages

    # A cancel with nothing running is lost: the next conversion is whole.
    tabulon.cancel()
    r = tabulon.convert(source, work / "out.zip", max_rows=5000)
    assert (r.pages, r.cancelled) == (4, False)


def _run_python(code, env, cwd):
    # Elsewhere than here: `python -c` looks in its working directory first,
    # which may be the package's own folder.
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=60)


def test_the_library_is_found_by_variable_then_beside_the_package(work):
    built = tabulon.library()._name
    package = pathlib.Path(tabulon.__file__).parent
    env = dict(os.environ)
    env["PYTHONPATH"] = str(package.parent)  # this package, installed or not
    env["TABULON_LIBRARY"] = str(work / "nowhere.so")
    r = _run_python("import tabulon; tabulon.version()", env, work)
    assert r.returncode != 0 and "TABULON_LIBRARY" in r.stderr and "nowhere.so" in r.stderr

    # A copy of the package with the library inside it needs no variable.
    copy = work / "site" / "tabulon"
    copy.mkdir(parents=True)
    for f in package.glob("*.py"):
        (copy / f.name).write_bytes(f.read_bytes())
    (copy / os.path.basename(built)).write_bytes(pathlib.Path(built).read_bytes())
    del env["TABULON_LIBRARY"]
    env["PYTHONPATH"] = str(work / "site")
    r = _run_python("import tabulon; print(tabulon.version(), tabulon.library()._name)", env, work)
    assert r.returncode == 0, r.stderr
    version, found = r.stdout.split(maxsplit=1)
    assert version == "1" and found.strip() == str(copy / os.path.basename(built))
