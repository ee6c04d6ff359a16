"""Finding and declaring the TabulonInterop library."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import Iterator, List, Sequence

# The exports and the progress callback use the C calling convention on every
# platform (cdecl on 32-bit Windows), so CDLL and CFUNCTYPE fit everywhere.
ProgressCallback = ctypes.CFUNCTYPE(None, ctypes.c_float)

# Strings cross as NUL-terminated UTF-16 in 16-bit units. ctypes.c_wchar_p
# is UTF-32 where wchar_t is 32 bits (Linux), so they are encoded by hand.
_Utf16 = ctypes.POINTER(ctypes.c_uint16)

ENV_VAR = "TABULON_LIBRARY"

if sys.platform == "win32":
    NAMES = ("TabulonInterop.dll",)
elif sys.platform == "darwin":
    NAMES = ("libTabulonInterop.1.dylib", "libTabulonInterop.dylib")
else:
    NAMES = ("libTabulonInterop.so.1", "libTabulonInterop.so")


def _candidates() -> Iterator[str]:
    env = os.environ.get(ENV_VAR)
    if env:
        yield env
        return  # an explicit choice is not second-guessed
    here = os.path.dirname(os.path.abspath(__file__))
    for name in NAMES:
        path = os.path.join(here, name)
        if os.path.exists(path):
            yield path
    yield from NAMES
    found = ctypes.util.find_library("TabulonInterop")
    if found:
        yield found


def load() -> ctypes.CDLL:
    """Loads the library: TABULON_LIBRARY, then the package's directory, then
    the system's loader. Raises OSError naming every place tried."""
    tried: List[str] = []
    for candidate in _candidates():
        try:
            lib = ctypes.CDLL(candidate)
        except OSError as e:
            tried.append(f"{candidate} ({e})")
            continue
        _declare(lib)
        return lib
    raise OSError(
        "TabulonInterop library not found; set %s to its path. Tried: %s"
        % (ENV_VAR, "; ".join(tried))
    )


def _declare(lib: ctypes.CDLL) -> None:
    lib.ConvertReport.argtypes = [
        _Utf16,  # inputPath
        _Utf16,  # reportName
        _Utf16,  # outputPath
        ctypes.c_int32,  # maxPageBytes
        ctypes.c_int32,  # maxRowsPerPage
        ctypes.c_bool,  # zipOutput, one byte
        ctypes.POINTER(_Utf16),  # extraFiles
        ctypes.c_uint32,  # extraFileCount
        ProgressCallback,
    ]
    lib.ConvertReport.restype = ctypes.c_int
    lib.CancelConversionAsync.argtypes = []
    lib.CancelConversionAsync.restype = ctypes.c_int
    lib.GetTBNIVersion.argtypes = []
    lib.GetTBNIVersion.restype = ctypes.c_int
    # Absent from libraries older than the failure texts.
    if hasattr(lib, "GetLastConversionError"):
        lib.GetLastConversionError.argtypes = []
        lib.GetLastConversionError.restype = _Utf16


def last_error(lib: ctypes.CDLL) -> str:
    """Why the calling thread's last conversion failed, in the library's words;
    empty when the library does not say."""
    if not hasattr(lib, "GetLastConversionError"):
        return ""
    units = lib.GetLastConversionError()
    if not units:
        return ""
    data = bytearray()
    i = 0
    while units[i] != 0:
        data += units[i].to_bytes(2, "little")
        i += 1
    return data.decode("utf-16-le", errors="replace")


def utf16(text: str) -> ctypes.Array:
    """A NUL-terminated UTF-16 copy of `text` the library can read for the
    length of a call. Raises ValueError for a NUL inside or a lone surrogate
    (which has no UTF-16 form)."""
    if "\0" in text:
        raise ValueError("string contains a NUL character: %r" % text)
    data = text.encode("utf-16-le")  # strict: lone surrogates raise
    units = (ctypes.c_uint16 * (len(data) // 2 + 1))()
    ctypes.memmove(units, data, len(data))
    return units


def as_utf16_pointer(units: ctypes.Array) -> "ctypes._Pointer":
    return ctypes.cast(units, _Utf16)


def utf16_array(buffers: Sequence[ctypes.Array]) -> ctypes.Array:
    array = (_Utf16 * max(len(buffers), 1))()
    for i, units in enumerate(buffers):
        array[i] = as_utf16_pointer(units)
    return array
