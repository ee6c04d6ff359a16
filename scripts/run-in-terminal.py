#!/usr/bin/env python3
"""Runs a command inside a pseudo-terminal of 250 columns and prints what the
terminal showed, as text: escape sequences and carriage returns left out.
Exits with the command's status, or 124 when it runs longer than
TABULON_TERMINAL_TIMEOUT seconds (120 by default) and is killed.

Under Wine a program whose standard streams are a terminal gets a console
(Wine's conhost on the terminal), so scripts/test-windows.sh uses this to see
what tabulon.exe writes to a console, and to press Ctrl-C there: each
--interrupt-after TEXT types one ^C once TEXT has appeared on the terminal
(after the previous one's), as a person would.

Usage: run-in-terminal.py [--interrupt-after TEXT]... COMMAND [ARG...]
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
    args = sys.argv[1:]
    interrupts = []
    while len(args) >= 2 and args[0] == "--interrupt-after":
        interrupts.append(args[1].encode())
        args = args[2:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(args[0], args)
    # Wide enough that no line of the tool's wraps.
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
    shown = b""
    typed_at = 0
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
        # Each text is looked for after the place where the previous one
        # was found: the same words may come back.
        if interrupts:
            found = shown.find(interrupts[0], typed_at)
            if found >= 0:
                os.write(fd, b"\x03")
                typed_at = found + len(interrupts.pop(0))
    _, status = os.waitpid(pid, 0)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).replace(b"\r", b"")
    sys.stdout.buffer.write(text)
    sys.exit(124 if killed else os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
