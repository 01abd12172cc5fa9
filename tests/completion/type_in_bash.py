#!/usr/bin/env python3
"""Types command lines into an interactive bash on a pseudo-terminal, each
ended by a TAB and Enter, as a user completing the last word would.

usage: type_in_bash.py COMPLETION_FILE OUT_FILE LINE...

zephra and zephra-send are shell functions there that append their
arguments to OUT_FILE, one a line: what the completed line passes is what
bash read back from the text the completion put on the line. Exits non-zero
when bash shows no prompt within the bound."""
import os
import pty
import select
import sys
import time

PROMPT = b"READY> "
BOUND_S = 30  # a busy machine's slowest prompt, with room to spare


def until_prompt(fd):
    seen = b""
    end = time.monotonic() + BOUND_S
    while not seen.endswith(PROMPT):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            sys.exit("bash showed no prompt; it printed: " + seen.decode(errors="replace"))
        chunk = os.read(fd, 4096)
        if not chunk:
            sys.exit("bash ended: " + seen.decode(errors="replace"))
        seen += chunk


def main():
    completion, out, lines = sys.argv[1], sys.argv[2], sys.argv[3:]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update({"PS1": PROMPT.decode(), "TERM": "dumb", "INPUTRC": "/dev/null",
                           "HISTFILE": "/dev/null"})
        os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
    until_prompt(fd)
    record = "printf '%%s\\n' \"$@\" >>'%s'" % out
    os.write(fd, ("source '%s'; zephra() { %s; }; zephra-send() { %s; }\n"
                  % (completion, record, record)).encode())
    until_prompt(fd)
    for line in lines:
        os.write(fd, line.encode() + b"\t\n")  # readline completes before it reads the Enter
        until_prompt(fd)
    os.write(fd, b"exit\n")
    os.waitpid(pid, 0)


main()
