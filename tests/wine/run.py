#!/usr/bin/env python3
"""The Windows build under Wine, against a pseudo-terminal read from its master.

    tests/wine/run.py BUILD_DIR

BUILD_DIR is a mingw-w64 build (cmake/mingw-w64-x86_64.cmake) holding
send/zephra-send.exe and tests/plain/zephra-plain-tests.exe. Everything runs
in a Wine prefix of its own in a temporary folder, where COM1 is a
pseudo-terminal made here; the host's serial ports are never opened.

What Wine cannot show: that a port is held exclusively. Wine does not enforce
share mode 0 on devices, and root passes the terminal's exclusive mode, so
no test here claims it.
"""

import glob
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import time

BOUND = 2.0  # the serial layer's longest wait, in seconds
# A warm Wine start takes well under a second; more than this is a hang.
SLACK = 3.0


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


class Line:
    """A pseudo-terminal: the programs under test open its device side (as
    COM1); the test reads what arrives on the master."""

    def __init__(self):
        self.master, self.device_fd = os.openpty()
        self.path = os.ttyname(self.device_fd)
        # Start cooked and at another speed, so the read-back shows what the
        # program under test set.
        attrs = termios.tcgetattr(self.device_fd)
        attrs[3] |= termios.ICANON | termios.ECHO
        attrs[4] = attrs[5] = termios.B38400
        termios.tcsetattr(self.device_fd, termios.TCSANOW, attrs)
        os.set_blocking(self.master, False)

    def read(self, count, timeout=BOUND):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                break
            data += os.read(self.master, 4096)
        return data

    def drain(self, quiet=0.1):
        data = b""
        while select.select([self.master], [], [], quiet)[0]:
            chunk = os.read(self.master, 65536)
            if not chunk:
                break
            data += chunk
        return data

    def fill(self):
        """Fills the line towards the master until it takes no more, as a
        line nobody reads does."""
        os.set_blocking(self.device_fd, False)
        for size in (4096, 1):  # a line too full for a block may take a byte
            refused = 0
            while refused < 3:  # the kernel moves data on between its buffers a while
                try:
                    os.write(self.device_fd, b"\0" * size)
                    refused = 0
                except BlockingIOError:
                    refused += 1
                    time.sleep(0.05)
        os.set_blocking(self.device_fd, True)

    def settings(self):
        return termios.tcgetattr(self.device_fd)

    def close(self):
        os.close(self.device_fd)
        os.close(self.master)


class Wine:
    """A Wine prefix of its own, its server kept warm between calls."""

    def __init__(self, folder):
        self.prefix = os.path.join(folder, "prefix")
        self.env = dict(os.environ)
        self.env.update(
            WINEPREFIX=self.prefix,
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",  # no installer prompts for Mono or Gecko
            LC_ALL="C.UTF-8",
        )
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def run(self, *arguments, timeout=60):
        # Into files, not pipes: the Wine services a call starts inherit its
        # output and would hold a pipe open long after the call.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(
                ["wine", *arguments], env=self.env, stdout=out, stderr=err, timeout=timeout
            )
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = out.read(), err.read()
        return result

    def server(self, *arguments):
        subprocess.run(["wineserver", *arguments], env=self.env, check=True, timeout=120)

    def port_links(self):
        links = {}
        for path in glob.glob(os.path.join(self.prefix, "dosdevices", "com*")):
            links[os.path.basename(path)] = os.readlink(path)
        return links

    def roaming_folder(self):
        found = [
            path
            for path in glob.glob(os.path.join(self.prefix, "drive_c/users/*/AppData/Roaming"))
            if "/Public/" not in path
        ]
        check(len(found) == 1, f"no roaming folder in the prefix: {found}")
        return found[0]


def write_registry(path, ports):
    lines = ["REGEDIT4", "", r"[HKEY_LOCAL_MACHINE\Software\Wine\Ports]"]
    lines += [f'"{name}"="{target}"' for name, target in ports.items()]
    with open(path, "w") as file:
        file.write("\r\n".join(lines) + "\r\n")


def make_prefix(wine):
    """Wine's first start in a new prefix now and then fails to load its own
    kernel32.dll (status c0000135); a second try in a clean prefix works."""
    for _ in range(2):
        result = wine.run("wineboot", "--init", timeout=300)
        wine.server("-w")
        if result.returncode == 0:
            return
        shutil.rmtree(wine.prefix, ignore_errors=True)
    check(False, f"wineboot failed: {result.stderr.decode(errors='replace')}")


def set_up(folder, wine, line):
    """The prefix, with COM1 on the pseudo-terminal, COM2 and COM4 on devices
    that do not exist and no COM3 at all. The mapping takes effect when the
    server starts again, so it is checked before any port is opened."""
    missing = os.path.join(folder, "no-such-device")
    registry = os.path.join(folder, "ports.reg")
    mapped = {"COM1": line.path, "COM2": missing, "COM3": "", "COM4": missing + "-4"}
    write_registry(registry, mapped)
    make_prefix(wine)
    result = wine.run("regedit", "/S", registry, timeout=300)
    check(result.returncode == 0, f"regedit failed: {result.stderr.decode(errors='replace')}")
    wine.server("-w")
    wine.server("-p")  # stays up: every later call is a warm start
    wine.run("cmd", "/c", "exit")
    links = wine.port_links()
    expected = {"com1": line.path, "com2": missing, "com4": missing + "-4"}
    for name, target in expected.items():
        check(links.get(name) == target, f"{name} is {links.get(name)}, not {target}: {links}")
    check("com3" not in links, f"com3 is mapped: {links}")

    config = os.path.join(wine.roaming_folder(), "zephra")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "ports.conf"), "w") as file:
        file.write("# COM4: reaches the line through another port's name\r\nCOM4 = COM1\r\n")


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


# One line on standard error names the port, the step and the system's reason.
REASON = re.compile(r"^zephra(-send)?: (?P<device>\S+): (?P<step>[a-z -]+): \S.*[^.]$", re.M)


def expect_failure(wine, line, arguments, device, steps):
    result, took = send(wine, *arguments)
    err = text(result.stderr)
    check(result.returncode == 1, f"{arguments}: exit {result.returncode}, not 1: {err}")
    check(took < BOUND + SLACK, f"{arguments}: took {took:.1f} s")
    reason = REASON.search(err)
    check(reason and reason["device"] == device and reason["step"] in steps,
          f"{arguments}: no reason for {device} ({', '.join(steps)}) in: {err}")
    check("stopped; the rest of the call was not sent" in err, f"{arguments}: {err}")
    print(f"       {' '.join(arguments)}: {reason[0]} (exit 1 after {took:.1f} s)")
    return took


def test_failures_have_a_reason(wine, line):
    # Wine opens a port whose device is missing or that it maps nowhere
    # (COM3), and fails at its first setting; Windows fails at the open.
    # Either way: a reason and exit 1. A port the system has no name for
    # fails at the open on both.
    expect_failure(wine, line, ["--port", "COM2:", "CHOP"], "COM2", ["open", "set queue sizes"])
    expect_failure(wine, line, ["--port", "COM3:", "CHOP"], "COM3", ["open", "set queue sizes"])
    expect_failure(wine, line, ["--device", "COM200", "CHOP"], "COM200", ["open"])
    check(line.drain() == b"", "a failed call put bytes on the line")


def test_a_full_line_fails_within_the_bound(wine, line):
    line.fill()
    took = expect_failure(wine, line, ["--port", "COM1:", "CHOP", "SIZE"], "COM1", ["write", "drain"])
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
            check(address in text(result.stderr), f"the reason names no address: {text(result.stderr)}")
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


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    EXE["send"] = os.path.join(build, "send", "zephra-send.exe")
    EXE["plain"] = os.path.join(build, "tests", "plain", "zephra-plain-tests.exe")
    for path in EXE.values():
        if not os.path.isfile(path):
            sys.exit(f"run.py: {path} is missing; build {build} first")
    if not shutil.which("wine") or not shutil.which("wineserver"):
        sys.exit("run.py: wine is not installed (scripts/packages.sh WINE_PACKAGES)")

    folder = tempfile.mkdtemp(prefix="zephra-wine-")
    wine = Wine(folder)
    line = Line()
    failed = 0
    started = time.monotonic()
    try:
        try:
            set_up(folder, wine, line)
        except (Failed, subprocess.TimeoutExpired) as failure:
            print(f"FAIL!  set-up: {failure}")
            sys.exit(1)
        print(f"wine   prefix ready with COM1 = {line.path} ({time.monotonic() - started:.1f} s)")
        for test in TESTS:
            began = time.monotonic()
            try:
                test(wine, line)
                print(f"PASS   {test.__name__} ({time.monotonic() - began:.1f} s)")
            except (Failed, subprocess.TimeoutExpired) as failure:
                failed += 1
                print(f"FAIL!  {test.__name__}: {failure}")
            line.drain()
    finally:
        # The server goes first: a hang-up under it floods its log.
        subprocess.run(["wineserver", "-k"], env=wine.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=wine.env, timeout=120)
        line.close()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"wine   {len(TESTS) - failed} passed, {failed} failed in {time.monotonic() - started:.1f} s")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
