#!/usr/bin/env python3
"""The Windows build under Wine, against a pseudo-terminal read from its master.

    tests/wine/run.py BUILD_DIR [--installer SETUP_EXE [--screenshot PNG]]

BUILD_DIR is a mingw-w64 build (cmake/mingw-w64-x86_64.cmake) holding
send/zephra-send.exe and tests/plain/zephra-plain-tests.exe. Everything runs
in a Wine prefix of its own in a temporary folder, where COM1 is a
pseudo-terminal made here; the host's serial ports are never opened.

With --installer, the windowed panel too (tests/wine/panel.py): installed
from zephra-setup-<version>.exe, worked with the mouse on a virtual X display,
uninstalled; the panel's picture is kept as PNG (default: beside the installer).

What Wine cannot show: that a port is held exclusively. Wine does not enforce
share mode 0 on devices, and root passes the terminal's exclusive mode, so
no test here claims it. Nor real adapters' plug events, nor Windows' own look.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import time

import panel
from wine_support import BOUND, Failed, Line, Wine, check, set_up

# A warm Wine start takes well under a second; more than this is a hang.
SLACK = 3.0


def send(wine, *arguments):
    started = time.monotonic()
    result = wine.run(EXE["send"], *arguments)
    return result, time.monotonic() - started


def text(output):
    return output.decode("utf-8", errors="replace").replace("\r\n", "\n")


# (words, bytes on the line) for zephra-send --port COM1:
CALLS = [
    ("CHOP", [15]),
    ("h-rng", [1]),
    ("STORE SIZE", [72]),
    ("EXT-REF EXT-REF EXT-REF EXT-REF", [90, 90, 91, 90]),
    ("SHIFT-UP", [110]),
    ("CURSOR-LEFT:double", [134]),  # one byte 0x86, untranslated
    ("STORE 62 SIZE 70", [62, 72, 70]),
    ("10 62 10", [10, 62, 10]),  # a line feed stays one byte
    ("SHIFT-UP:200ms", [110] * 192),  # held: one code per character time of 10 bits
]


def test_calls_arrive_exactly(wine, line):
    for words, codes in CALLS:
        result, _ = send(wine, "--quiet", "--port", "COM1:", *words.split())
        check(result.returncode == 0, f"{words}: exit {result.returncode}: {text(result.stderr)}")
        got = line.read(len(codes)) + line.drain()
        check(got == bytes(codes), f"{words}: {list(got)} arrived, not {codes}")


def test_ports_by_other_names(wine, line):
    for arguments, codes in [
        (["--port", "COM4:", "CHOP"], [15]),  # ports.conf: COM4 = COM1
        (["--device", "COM1", "h-rng"], [1]),
        (["--device", r"\\.\COM1", "STORE", "SIZE"], [72]),
    ]:
        result, _ = send(wine, "--quiet", *arguments)
        check(result.returncode == 0, f"{arguments}: exit {result.returncode}: {text(result.stderr)}")
        got = line.read(len(codes)) + line.drain()
        check(got == bytes(codes), f"{arguments}: {list(got)} arrived, not {codes}")


def test_line_settings_read_back(wine, line):
    result, _ = send(wine, "--quiet", "--port", "COM1:", "CHOP")
    check(result.returncode == 0, text(result.stderr))
    line.drain()
    iflag, oflag, cflag, lflag, ispeed, ospeed, _ = line.settings()
    check(ispeed == termios.B9600 and ospeed == termios.B9600, f"speed {ispeed}/{ospeed}")
    check(cflag & termios.CSIZE == termios.CS8, "not 8 data bits")
    check(not cflag & (termios.PARENB | termios.CSTOPB | termios.CRTSCTS), "parity, 2 stop bits or RTS/CTS")
    check(not lflag & (termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN), "not raw: lflag")
    check(not oflag & termios.OPOST, "not raw: output processing")
    check(not iflag & (termios.IXON | termios.IXOFF | termios.ICRNL | termios.INLCR | termios.ISTRIP),
          "not raw: iflag")


# One line on standard error, and nothing else, names the step, the port
# (and its device) and the system's reason:
# "zephra-send: cannot open COM2: (COM2): <reason>".
REASON = re.compile(r"^zephra-send: cannot (?P<step>[a-z -]+?) (?:COM\d: \()?(?P<device>[^\s():]+)\)?: "
                    r"\S.*[^.]$")


def expect_failure(wine, line, arguments, device, steps):
    result, took = send(wine, *arguments)
    err = text(result.stderr)
    check(result.returncode == 1, f"{arguments}: exit {result.returncode}, not 1: {err}")
    check(took < BOUND + SLACK, f"{arguments}: took {took:.1f} s")
    lines = err.splitlines()
    reason = REASON.match(lines[0]) if len(lines) == 1 else None
    check(reason and reason["device"] == device and reason["step"] in steps,
          f"{arguments}: not one reason for {device} ({', '.join(steps)}) in: {err}")
    print(f"       {' '.join(arguments)}: {reason[0]} (exit 1 after {took:.1f} s)")
    return took


def test_failures_have_a_reason(wine, line):
    # Wine opens a port whose device is missing or that it maps nowhere
    # (COM3), and fails at its first setting; Windows fails at the open.
    # Either way: a reason and exit 1. A port the system has no name for
    # fails at the open on both.
    expect_failure(wine, line, ["--port", "COM2:", "CHOP"], "COM2", ["open", "set the queue sizes of"])
    expect_failure(wine, line, ["--port", "COM3:", "CHOP"], "COM3",
                   ["open", "set the queue sizes of"])
    expect_failure(wine, line, ["--device", "COM200", "CHOP"], "COM200", ["open"])
    check(line.drain() == b"", "a failed call put bytes on the line")


def test_a_full_line_fails_within_the_bound(wine, line):
    line.fill()
    took = expect_failure(wine, line, ["--port", "COM1:", "CHOP", "SIZE"], "COM1", ["write to", "drain"])
    check(took >= BOUND * 0.9, f"gave up after {took:.1f} s, before the bound")
    line.drain()
    # Nothing was left open: once read again, the line takes the next call.
    result, _ = send(wine, "--quiet", "--port", "COM1:", "CHOP")
    check(result.returncode == 0, text(result.stderr))
    check(line.read(1) + line.drain() == bytes([15]), "the line did not recover")


def test_lists_the_ports(wine, line):
    result, _ = send(wine, "--list-ports")
    out = text(result.stdout)
    check(result.returncode == 0, f"exit {result.returncode}: {text(result.stderr)}")
    # COM1 is there, and both COM1: and COM4: (ports.conf) name it.
    check(re.search(r"^COM1 .*COM1: COM4:$", out, re.M), f"COM1 not listed as COM1: COM4: in:\n{out}")


def test_plain_logic(wine, line):
    result = wine.run(EXE["plain"])
    out = text(result.stdout)
    summary = re.search(r"^(\d+) passed, (\d+) failed$", out, re.M)
    check(result.returncode == 0 and summary and summary[2] == "0",
          f"plain tests: exit {result.returncode}\n{out}{text(result.stderr)}")
    print(f"       {summary[0]}")


def listening(port):
    """Whether something listens on the TCP port, as the kernel's table tells
    (a probing connection would take the server's one client slot)."""
    with open("/proc/net/tcp") as table:
        for row in table.read().splitlines()[1:]:
            fields = row.split()
            if fields[1].endswith(f":{port:04X}") and fields[3] == "0A":
                return True
    return False


def test_sends_through_rfc2217(wine, line):
    """Debian's ser2net on loopback, its serial side a pseudo-terminal of
    its own: the Winsock client negotiates, sets the line and sends."""
    ser2net = shutil.which("ser2net") or "/usr/sbin/ser2net"
    check(os.path.exists(ser2net), "ser2net is not installed (scripts/packages.sh TEST_PACKAGES)")
    remote = Line()
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    with tempfile.TemporaryDirectory() as folder:
        config = os.path.join(folder, "ser2net.yaml")
        with open(config, "w") as file:
            file.write(f"connection: &wine\n  accepter: telnet(rfc2217),tcp,127.0.0.1,{port}\n"
                       f"  connector: serialdev,{remote.path},38400n81,local\n")
        server = subprocess.Popen([ser2net, "-n", "-d", "-u", "-c", config],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 5
            while not listening(port) and time.monotonic() < deadline:
                time.sleep(0.02)
            check(listening(port), "ser2net does not listen")
            address = f"rfc2217://127.0.0.1:{port}"
            for words, codes in [("STORE SIZE", [72]), ("CURSOR-LEFT:double", [134]),
                                 ("SHIFT-UP:200ms", [110] * 192)]:
                result, _ = send(wine, "--quiet", "--device", address, *words.split())
                check(result.returncode == 0, f"{words}: exit {result.returncode}: {text(result.stderr)}")
                got = remote.read(len(codes)) + remote.drain()
                check(got == bytes(codes), f"{words}: {list(got)} arrived, not {codes}")
            server.kill()
            server.wait()
            result, took = send(wine, "--quiet", "--device", address, "SIZE")
            check(result.returncode == 1, f"a refused connection: exit {result.returncode}")
            check(took < BOUND + SLACK, f"a refused connection took {took:.1f} s")
            check(f"{address}: connect: " in text(result.stderr),
                  f"the reason names no address or not the connect: {text(result.stderr)}")
        finally:
            server.kill()
            server.wait()
            remote.close()


TESTS = [
    test_plain_logic,
    test_calls_arrive_exactly,
    test_ports_by_other_names,
    test_line_settings_read_back,
    test_failures_have_a_reason,
    test_a_full_line_fails_within_the_bound,
    test_lists_the_ports,
    test_sends_through_rfc2217,
]

EXE = {}


def run_tests(tests, arguments, line):
    """Runs each test with the arguments; returns how many failed."""
    failed = 0
    for test in tests:
        began = time.monotonic()
        try:
            test(*arguments)
            print(f"PASS   {test.__name__} ({time.monotonic() - began:.1f} s)")
        except (Failed, subprocess.TimeoutExpired, OSError) as failure:
            failed += 1
            print(f"FAIL!  {test.__name__}: {failure}")
        line.drain()
    return failed


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("--installer")
    parser.add_argument("--screenshot")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    EXE["send"] = os.path.join(build, "send", "zephra-send.exe")
    EXE["plain"] = os.path.join(build, "tests", "plain", "zephra-plain-tests.exe")
    for path in EXE.values():
        if not os.path.isfile(path):
            sys.exit(f"run.py: {path} is missing; build {build} first")
    if not shutil.which("wine") or not shutil.which("wineserver"):
        sys.exit("run.py: wine is not installed (scripts/packages.sh WINE_PACKAGES)")
    if options.installer:
        setup = os.path.abspath(options.installer)
        if not os.path.isfile(setup):
            sys.exit(f"run.py: {setup} is missing")
        for tool in ("Xvfb", "xdotool", "xclip", "import"):
            if not shutil.which(tool):
                sys.exit(f"run.py: {tool} is not installed (scripts/packages.sh)")
        screenshot = os.path.abspath(options.screenshot or
                                     os.path.join(os.path.dirname(setup), "screenshot-windows.png"))

    folder = tempfile.mkdtemp(prefix="zephra-wine-")
    wine = Wine(folder)
    line = Line()
    display = session = None
    failed = 0
    count = len(TESTS)
    started = time.monotonic()
    try:
        try:
            if options.installer:
                display = panel.Display(folder)
                wine.env["DISPLAY"] = display.name
            set_up(folder, wine, line)
        except (Failed, subprocess.TimeoutExpired) as failure:
            print(f"FAIL!  set-up: {failure}")
            sys.exit(1)
        print(f"wine   prefix ready with COM1 = {line.path} ({time.monotonic() - started:.1f} s)")
        failed += run_tests(TESTS, (wine, line), line)
        if options.installer:
            close_window = os.path.join(os.path.dirname(__file__), "..", "e2e", "close_window.py")
            session = panel.Session(wine, line, display, folder, setup, screenshot, close_window)
            failed += run_tests(panel.TESTS, (session,), line)
            count += len(panel.TESTS)
    finally:
        if session:
            session.stop_panel()
        # The server goes first: a hang-up under it floods its log.
        subprocess.run(["wineserver", "-k"], env=wine.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=wine.env, timeout=120)
        if display:
            display.close()
        line.close()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"wine   {count - failed} passed, {failed} failed in {time.monotonic() - started:.1f} s")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
