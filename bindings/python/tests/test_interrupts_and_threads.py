import os
import pathlib
import signal
import subprocess
import sys
import threading
import time

import pytest

import tabulon
from conftest import make_report

# A host script: converts, reports its first page, and says how it ended.
HOST = r"""
import sys
import tabulon

def progress(fraction):
    if not progress.seen:
        progress.seen = True
        print("started", flush=True)
progress.seen = False

try:
    tabulon.convert(sys.argv[1], sys.argv[2], max_rows=1,
                    progress=progress if sys.argv[3] == "progress" else None)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
    sys.exit(0)
print("finished", flush=True)
"""


def _staging_started(tmp):
    return any(True for _ in tmp.rglob("*.html"))


@pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT")
@pytest.mark.parametrize("with_progress", [True, False])
def test_ctrl_c_cancels_the_conversion_and_raises_keyboard_interrupt(work, with_progress):
    groups = 20000
    source = work / "big.html"
    source.write_text(make_report(groups))
    host = work / "host.py"
    host.write_text(HOST)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    # Interrupted at several moments into the run: every one must be taken.
    for attempt, delay in enumerate([0, 0.01, 0.05, 0.1]):
        out = work / ("out%d" % attempt)
        out.mkdir()
        child = subprocess.Popen(
            [sys.executable, str(host), str(source), str(out),
             "progress" if with_progress else "none"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            if with_progress:
                assert child.stdout.readline() == "started\n"
            else:
                deadline = time.monotonic() + 30
                while not _staging_started(work / "tmp") and time.monotonic() < deadline:
                    time.sleep(0.001)
            time.sleep(delay)
            child.send_signal(signal.SIGINT)
            stdout, stderr = child.communicate(timeout=120)
        finally:
            child.kill()
            child.wait()
        assert "Exception ignored" not in stderr, stderr
        assert stdout.splitlines()[-1] == "KeyboardInterrupt", (stdout, stderr)
        links = (out / "big" / "index.html").read_text().count("<a href=")
        assert 0 < links < groups
        assert os.listdir(work / "tmp") == []


def test_each_call_gets_the_result_of_its_own_conversion(work):
    big = work / "big.html"
    big.write_text(make_report(3000))
    small = work / "small.html"
    small.write_text(make_report(5))
    out = work / "out"
    out.mkdir()
    results = {}
    second_calling = threading.Event()

    def progress(fraction):
        if progress.pages == 1:
            tabulon.cancel()
            # The second call comes in while this one runs, and waits.
            second_calling.wait(30)
            time.sleep(0.05)
        progress.pages += 1
    progress.pages = 0

    def first():
        results["first"] = tabulon.convert(big, out, max_rows=1, progress=progress)

    def second():
        time.sleep(0.01)
        second_calling.set()
        results["second"] = tabulon.convert(small, out, max_rows=1)

    threads = [threading.Thread(target=first), threading.Thread(target=second)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results["first"].cancelled
    assert 0 < results["first"].pages < 3000
    assert results["first"].path == str(out / "big")
    assert results["second"] == tabulon.Result(5, False, str(out / "small"))


def test_a_call_from_inside_the_progress_callback_is_refused(work, report):
    (work / "out").mkdir()
    refused = []

    def progress(fraction):
        try:
            tabulon.convert(report, work / "out" / "inner.zip")
        except tabulon.OutputError as e:
            refused.append(e)

    r = tabulon.convert(report, work / "out", max_rows=1, progress=progress)
    assert r.pages == 5 and not r.cancelled
    assert len(refused) == 5 and "progress callback" in str(refused[0])


def test_failures_carry_the_librarys_reason(work, report):
    (work / "plain.html").write_text("<html><body><p>no table</p></body></html>")
    with pytest.raises(tabulon.InputError) as caught:
        tabulon.convert(work / "plain.html", work)
    assert caught.value.reason
    assert str(caught.value) == "not a readable matrix report: %s: %s" % (
        work / "plain.html", caught.value.reason)

    archive = work / "old.zip"
    archive.write_bytes(b"PK\x05\x06 an earlier archive")
    archive.chmod(0o444)
    with pytest.raises(tabulon.OutputError) as caught:
        tabulon.convert(report, archive)
    assert caught.value.reason.endswith("the archive is read-only")
    assert archive.read_bytes() == b"PK\x05\x06 an earlier archive"


def test_the_package_says_it_is_typed():
    assert (pathlib.Path(tabulon.__file__).parent / "py.typed").is_file()
