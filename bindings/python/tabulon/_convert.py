"""tabulon.convert and tabulon.cancel over the library's three exports."""

import os
import threading

from . import _native

INT32_MAX = 2**31 - 1

_lib = None
_lib_lock = threading.Lock()

# Whether tabulon.cancel() was called while this process's conversion ran.
_state_lock = threading.Lock()
_running = False
_cancel_seen = False


class Error(Exception):
    """A conversion that the library refused."""


class InputError(Error):
    """Result 1: the report is not a readable matrix report. Nothing was written."""


class OutputError(Error):
    """Result 2: the output could not be written or delivered. Nothing was
    delivered and the extra files are back where they were."""


class Result:
    """What a successful conversion delivered."""

    def __init__(self, pages, cancelled, path):
        self.pages = pages  # pages written (calls of the progress callback)
        self.cancelled = cancelled  # a cancel was asked for during the call
        self.path = path  # the delivered archive or directory; None if unknown

    def __repr__(self):
        return "Result(pages=%d, cancelled=%r, path=%r)" % (self.pages, self.cancelled, self.path)


def library():
    """The loaded library (loaded on first use)."""
    global _lib
    with _lib_lock:
        if _lib is None:
            _lib = _native.load()
        return _lib


def version():
    """The library's interface version (GetTBNIVersion)."""
    return library().GetTBNIVersion()


def cancel():
    """Asks the running conversion to stop cutting pages; it then delivers the
    pages written so far. Safe from any thread; with no conversion running
    the request is lost, as the library's is."""
    global _cancel_seen
    with _state_lock:
        if _running:
            _cancel_seen = True
    library().CancelConversionAsync()


def _text(path, what):
    if isinstance(path, (str, bytes)) or hasattr(path, "__fspath__"):
        return os.fsdecode(os.fspath(path))
    raise TypeError("%s must be str, bytes or os.PathLike, not %s" % (what, type(path).__name__))


def _limit(value, what):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int" % what)
    if not -(2**31) <= value <= INT32_MAX:
        raise ValueError("%s does not fit in 32 bits: %d" % (what, value))
    return value


def _entries(directory):
    try:
        return set(os.listdir(directory))
    except OSError:
        return set()


def _stem(path):
    # The library takes a backslash as a separator too.
    base = path.replace("\\", "/").rsplit("/", 1)[-1]
    stem, dot, _ = base.rpartition(".")
    return stem if dot and stem else base


def convert(report, output, *, name=None, zip=None, max_bytes=1048576, max_rows=1000,
            extras=(), progress=None):
    """Converts `report` into pages of at most `max_bytes` bytes and `max_rows`
    row groups, delivered as an archive at `output` (zip true, or None and
    `output` ending in .zip) or as a directory moved into the existing
    directory `output`. `name` defaults to the report's file name without its
    extension. `extras` are moved beside the pages. `progress(fraction)` is
    called after every page; an exception it raises cancels the conversion
    and is raised again once the library has returned.

    Returns a Result; raises InputError (result 1) or OutputError (result 2)."""
    global _running, _cancel_seen
    report = _text(report, "report")
    output = _text(output, "output")
    extras = [_text(e, "extra file") for e in extras]
    if name is None:
        name = _stem(report)
    elif not isinstance(name, str):
        raise TypeError("name must be str")
    if zip is None:
        zip = output.lower().endswith(".zip")
    max_bytes = _limit(max_bytes, "max_bytes")
    max_rows = _limit(max_rows, "max_rows")
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable")

    lib = library()
    buffers = [_native.utf16(s) for s in (report, name, output)]
    extra_buffers = [_native.utf16(e) for e in extras]
    extra_array = _native.utf16_array(extra_buffers)

    pages = 0
    raised = []

    def on_progress(fraction):
        nonlocal pages
        pages += 1
        if progress is None or raised:
            return
        try:
            progress(fraction)
        except BaseException as e:  # re-raised below, KeyboardInterrupt too
            raised.append(e)
            lib.CancelConversionAsync()

    # Kept in a local for the whole call: the library holds the pointer.
    callback = _native.ProgressCallback(on_progress)
    before = set() if zip else _entries(output)
    with _state_lock:
        _running, _cancel_seen = True, False
    try:
        rc = lib.ConvertReport(
            _native.as_utf16_pointer(buffers[0]),
            _native.as_utf16_pointer(buffers[1]),
            _native.as_utf16_pointer(buffers[2]),
            max_bytes,
            max_rows,
            bool(zip),
            extra_array,
            len(extra_buffers),
            callback,
        )
    finally:
        with _state_lock:
            _running = False
            cancelled = _cancel_seen
    if raised:
        raise raised[0]
    if rc == 1:
        raise InputError("not a readable matrix report: %s" % report)
    if rc == 2:
        raise OutputError("could not write the output: %s" % output)
    if rc != 0:
        raise Error("unexpected result %d" % rc)
    if zip:
        path = output
    else:
        # The delivered directory is the one entry that was not there before.
        new = [e for e in _entries(output) - before if os.path.isdir(os.path.join(output, e))]
        path = os.path.join(output, new[0]) if len(new) == 1 else None
    return Result(pages, cancelled, path)
