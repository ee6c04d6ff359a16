#!/usr/bin/env python3
"""Runs a command inside a pseudo-terminal of 250 columns and prints what the
terminal showed, as text: escape sequences and carriage returns left out.
Exits with the command's status, or 124 when it runs longer than
TABULON_TERMINAL_TIMEOUT seconds (120 by default) and is killed.

Under Wine a program whose standard streams are a terminal gets a console
(Wine's conhost on the terminal), so scripts/test-windows.sh uses this to see
what tabulon.exe writes to a console.

Usage: run-in-terminal.py COMMAND [ARG...]
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time


def main():
    limit = float(os.environ.get("TABULON_TERMINAL_TIMEOUT", "120"))
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[1], sys.argv[1:])
    # Wide enough that no line of the tool's wraps.
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
    shown = b""
    deadline = time.monotonic() + limit
    killed = False
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            os.kill(pid, signal.SIGKILL)
            killed = True
            break
        ready, _, _ = select.select([fd], [], [], min(left, 1.0))
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:  # the terminal's other side has closed
            break
        if not data:
            break
        shown += data
    _, status = os.waitpid(pid, 0)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).replace(b"\r", b"")
    sys.stdout.buffer.write(text)
    sys.exit(124 if killed else os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
