"""tabulon.convert and tabulon.cancel over the library's exports."""

from __future__ import annotations

import contextlib
import ctypes
import os
import signal
import threading
from dataclasses import dataclass
from typing import Callable, Iterator, List, Optional, Sequence, Set, Union

from . import _native

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

INT32_MAX = 2**31 - 1

_lib: Optional[ctypes.CDLL] = None
_lib_lock = threading.Lock()

# The library runs one conversion at a time in a process; so does this
# module, so that it always knows which call is running: a cancel belongs to
# that call only, and a call's view of the output directory is its own.
_turn = threading.Lock()
_state_lock = threading.Lock()
_running: Optional["_Call"] = None
_local = threading.local()  # .converting: this thread is inside convert()


class Error(Exception):
    """A conversion that the library refused. `reason` holds the library's own
    words for why (step, path and the system's reason), when it gave them."""

    def __init__(self, message: str, reason: str = "") -> None:
        super().__init__(message + (": " + reason if reason else ""))
        self.reason = reason


class InputError(Error):
    """Result 1: the report is not a readable matrix report. Nothing was written."""


class OutputError(Error):
    """Result 2: the output could not be written or delivered. Nothing was
    delivered and the extra files are back where they were."""


@dataclass(frozen=True)
class Result:
    """What a successful conversion delivered."""

    pages: int  # pages written (calls of the progress callback)
    cancelled: bool  # a cancel reached this call while it ran
    path: Optional[str]  # the delivered archive or directory; None if unknown


class _Call:
    """The state of one call of convert()."""

    def __init__(self) -> None:
        self.cancelled = False
        self.interrupted = False  # Ctrl-C came while the library ran


def library() -> ctypes.CDLL:
    """The loaded library (loaded on first use)."""
    global _lib
    with _lib_lock:
        if _lib is None:
            _lib = _native.load()
        return _lib


def version() -> int:
    """The library's interface version (GetTBNIVersion)."""
    return int(library().GetTBNIVersion())


def _mark_cancelled() -> None:
    with _state_lock:
        if _running is not None:
            _running.cancelled = True


def cancel() -> None:
    """Asks the running conversion to stop cutting pages; it then delivers the
    pages written so far. Safe from any thread; with no conversion running
    the request is lost, as the library's is."""
    _mark_cancelled()
    library().CancelConversionAsync()


def _text(path: PathLike, what: str) -> str:
    if isinstance(path, (str, bytes)) or hasattr(path, "__fspath__"):
        return os.fsdecode(os.fspath(path))
    raise TypeError("%s must be str, bytes or os.PathLike, not %s" % (what, type(path).__name__))


def _limit(value: int, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int" % what)
    if not -(2**31) <= value <= INT32_MAX:
        raise ValueError("%s does not fit in 32 bits: %d" % (what, value))
    return value


def _entries(directory: str) -> Set[str]:
    try:
        return set(os.listdir(directory))
    except OSError:
        return set()


def _stem(path: str) -> str:
    # The library takes a backslash as a separator too.
    base = path.replace("\\", "/").rsplit("/", 1)[-1]
    stem, dot, _ = base.rpartition(".")
    return stem if dot and stem else base


@contextlib.contextmanager
def _interrupt_cancels(call: _Call, lib: ctypes.CDLL) -> Iterator[None]:
    """While the library runs, Ctrl-C cancels the conversion instead of
    raising inside the progress callback (where ctypes could only print and
    drop the exception); convert() raises KeyboardInterrupt once the library
    has returned. Only Python's own handler on the main thread is replaced:
    a handler of the program's own stays as it is."""
    if (
        threading.current_thread() is not threading.main_thread()
        or signal.getsignal(signal.SIGINT) is not signal.default_int_handler
    ):
        yield
        return

    def on_interrupt(signum: int, frame: object) -> None:
        call.interrupted = True
        _mark_cancelled()
        lib.CancelConversionAsync()

    signal.signal(signal.SIGINT, on_interrupt)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, signal.default_int_handler)


def convert(
    report: PathLike,
    output: PathLike,
    *,
    name: Optional[str] = None,
    zip: Optional[bool] = None,
    max_bytes: int = 1048576,
    max_rows: int = 1000,
    extras: Sequence[PathLike] = (),
    progress: Optional[Callable[[float], object]] = None,
) -> Result:
    """Converts `report` into pages of at most `max_bytes` bytes and `max_rows`
    row groups, delivered as an archive at `output` (zip true, or None and
    `output` ending in .zip) or as a directory moved into the existing
    directory `output`. `name` defaults to the report's file name without its
    extension. `extras` are moved beside the pages. `progress(fraction)` is
    called after every page; an exception it raises cancels the conversion
    and is raised again once the library has returned. Ctrl-C cancels the
    conversion too, and KeyboardInterrupt is raised once it has returned.

    A second call from another thread waits for the running one; a call from
    inside a progress callback raises OutputError.

    Returns a Result; raises InputError (result 1) or OutputError (result 2)."""
    global _running
    report = _text(report, "report")
    output = _text(output, "output")
    extra_paths = [_text(e, "extra file") for e in extras]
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
    if getattr(_local, "converting", False):
        # The library refuses it too; this module's turn is taken.
        raise OutputError(
            "could not write the output: %s" % output,
            "a conversion cannot start inside another one's progress callback",
        )

    lib = library()
    buffers = [_native.utf16(s) for s in (report, name, output)]
    extra_buffers = [_native.utf16(e) for e in extra_paths]
    extra_array = _native.utf16_array(extra_buffers)

    call = _Call()
    pages = 0
    raised: List[BaseException] = []

    def on_progress(fraction: float) -> None:
        nonlocal pages
        pages += 1
        if call.cancelled:
            # A cancel that came before the library had taken the conversion
            # on found nothing to stop; it is passed on now.
            lib.CancelConversionAsync()
        if progress is None or raised:
            return
        try:
            progress(fraction)
        except BaseException as e:  # re-raised below
            raised.append(e)
            call.cancelled = True
            lib.CancelConversionAsync()

    # Kept in a local for the whole call: the library holds the pointer.
    callback = _native.ProgressCallback(on_progress)
    with _turn:
        before: Set[str] = set() if zip else _entries(output)
        with _state_lock:
            _running = call
        _local.converting = True
        try:
            with _interrupt_cancels(call, lib):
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
                reason = _native.last_error(lib) if rc != 0 else ""
        finally:
            _local.converting = False
            with _state_lock:
                _running = None
        after = set() if zip or rc != 0 else _entries(output)
    if raised:
        raise raised[0]
    if call.interrupted:
        raise KeyboardInterrupt
    if rc == 1:
        raise InputError("not a readable matrix report: %s" % report, reason)
    if rc == 2:
        raise OutputError("could not write the output: %s" % output, reason)
    if rc != 0:
        raise Error("unexpected result %d" % rc)
    if zip:
        path: Optional[str] = output
    else:
        # The delivered directory is the one entry the call added.
        new = [e for e in after - before if os.path.isdir(os.path.join(output, e))]
        path = os.path.join(output, new[0]) if len(new) == 1 else None
    return Result(pages, call.cancelled, path)
