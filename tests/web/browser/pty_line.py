#!/usr/bin/env python3
"""A pseudo-terminal standing in for the instrument's serial line.

Prints the device's path as its first line, then one line per byte that
arrives on the line: "<CLOCK_MONOTONIC nanoseconds> <byte>". It keeps the
device side open so the controlling side never reads end-of-file between
the program's commands (each opens and closes the device), and ends when
its standard input closes.
"""
import os
import select
import sys
import time
import tty


def main():
    controller, device = os.openpty()
    tty.setraw(device)
    sys.stdout.write(os.ttyname(device) + "\n")
    sys.stdout.flush()
    while True:
        ready, _, _ = select.select([controller, sys.stdin], [], [])
        if sys.stdin in ready and not os.read(sys.stdin.fileno(), 4096):
            return
        if controller in ready:
            data = os.read(controller, 4096)
            now = time.monotonic_ns()
            sys.stdout.write("".join(f"{now} {byte}\n" for byte in data))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
