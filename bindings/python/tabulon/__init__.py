"""Cuts a large HTML matrix report into self-contained pages plus index.html,
delivered as a zip archive or a directory, through the TabulonInterop
library (ctypes; no compiled extension).

    import tabulon
    result = tabulon.convert("report.html", "out.zip", max_rows=500)
    print(result.pages, result.path)

One conversion runs at a time in a process; tabulon.cancel() from any thread
stops the running one, which then delivers the pages written so far."""

from ._convert import Error, InputError, OutputError, Result, cancel, convert, library, version

__all__ = ["Error", "InputError", "OutputError", "Result", "cancel", "convert", "library", "version"]
