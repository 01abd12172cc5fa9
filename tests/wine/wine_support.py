"""What the Wine tests share: a pseudo-terminal that stands for COM1, and a
Wine prefix of its own where COM1 leads to it (checked before any port is
opened)."""

import glob
import os
import select
import shutil
import subprocess
import tempfile
import termios
import time

BOUND = 2.0  # the serial layer's longest wait, in seconds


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
