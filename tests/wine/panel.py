"""The windowed panel for Windows under Wine on a virtual X display.

The installer runs silently; the installed zephra.exe is worked with real
pointer events (xdotool) on its Wine window, and the bytes are read from the
pseudo-terminal that stands for COM1; at the end the uninstaller runs
silently. The key places are those of the Linux panel (panel/key_table.cpp):
twips, 15 to a pixel, from the top left of the client area under the menu bar.
"""

import os
import re
import select
import subprocess
import tempfile
import time

from wine_support import BOUND, check

TITLE = "ORBECK ZEPHRA"
HELP_TITLE = "ZEPHRA HELP FILE"
SEND_ERROR_TITLE = "SERIAL PORT ERROR"
SEND_ERROR = "CAN'T OPEN SPECIFIED PORT"
PRODUCT = "ZEPHRA Panel"
PROGRAM_FOLDER = "drive_c/Program Files/ZEPHRA"
PROGRAM = r"C:\Program Files\ZEPHRA\zephra.exe"
START_MENU_LINK = "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZEPHRA Panel.lnk"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZEPHRA Panel"
INSTALLED = ["zephra.exe", "zephra-send.exe", "ZEPHRA.HLP", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt",
             "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll", "platforms/qwindows.dll",
             "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll", "uninstall.exe"]

TWIPS_PER_PIXEL = 15
CLIENT_SIZE = (7575 // TWIPS_PER_PIXEL, 3630 // TWIPS_PER_PIXEL)  # the panel below the menu bar
LINE_RATE = 960  # commands a second: 10 bits a character at 9600 baud
CLOSE_CODE = 70
PORT_1_NO_BEEP = bytes([1, 0, 0, 0])
PORT_2_NO_BEEP = bytes([2, 0, 0, 0])
# Guards against hanging, not speed checks: the first start of the panel in a
# new prefix took up to a minute on a busy 2-core machine, and a click's byte
# a second or two.
WINDOW_WAIT = 150.0
BYTE_WAIT = 15.0

GROUPS = {"CONTROL": (120, 120), "DISPLAY": (2400, 120), "WAVEFORM": (120, 1920),
          "VECTOR": (4320, 1920)}
GROUP_CORNERS = {name: (left, top, height) for (name, (left, top)), height
                 in zip(GROUPS.items(), (1695, 1695, 1575, 1575))}
# name: (group, (left, top, width, height) in the group)
KEYS = {
    "INPUT": ("CONTROL", (120, 360, 855, 375)),
    "STORE": ("CONTROL", (1200, 360, 855, 375)),
    "CHOP": ("CONTROL", (120, 960, 855, 375)),
    "SIZE": ("DISPLAY", (1080, 360, 1095, 375)),
    "EXT REF": ("DISPLAY", (3720, 960, 1095, 375)),
    "MAG (WAVEFORM)": ("WAVEFORM", (2400, 840, 855, 375)),
    "SHIFT up": ("WAVEFORM", (3360, 120, 495, 495)),
    "MAG (VECTOR)": ("VECTOR", (2160, 240, 855, 375)),
}


class Display:
    """A virtual X display (Xvfb) with no window manager, worked by xdotool."""

    def __init__(self, folder):
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(folder, "xvfb.log"), "w")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=self.log, stderr=self.log)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()  # written once the server is ready
        check(number.isdigit(), "Xvfb did not start")
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)

    def tool(self, *arguments):
        result = subprocess.run([str(a) for a in arguments], env=self.env, capture_output=True,
                                text=True, timeout=30)
        return result.stdout

    def windows(self, title):
        """The visible windows whose title is exactly `title`."""
        found = self.tool("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$")
        return [int(window) for window in found.split()]

    def wait_for_window(self, title, timeout=WINDOW_WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(title)
            if found:
                return found[0]
            time.sleep(0.2)
        check(False, f'no window "{title}" appeared within {timeout:.0f} s')

    def wait_until_gone(self, title, timeout=10.0):
        deadline = time.monotonic() + timeout
        while self.windows(title) and time.monotonic() < deadline:
            time.sleep(0.1)
        return not self.windows(title)

    def popups(self):
        """Every visible top-level window, by id: menus appear among them."""
        found = self.tool("xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", "")
        return {int(window) for window in found.split()}

    def geometry(self, window):
        out = self.tool("xdotool", "getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, window, x, y):
        self.tool("xdotool", "mousemove", "--window", window, x, y, "click", "1")

    def pixels(self, window, path):
        """The window's picture as (width, height, RGB bytes), also kept as `path`."""
        with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
            self.tool("import", "-window", window, "-depth", "8", ppm.name)
            self.tool("convert", ppm.name, "-strip", path)
            data = ppm.read()
        fields, at = [], 0
        while len(fields) < 4:  # P6 width height maxval, then one whitespace byte
            while data[at:at + 1].isspace():
                at += 1
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        check(fields[0] == b"P6", f"not a PPM picture: {fields[0]}")
        return int(fields[1]), int(fields[2]), data[at + 1:]

    def clipboard(self):
        """The clipboard's text; empty while nothing (or nothing that
        answers) owns it."""
        try:
            return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                                  capture_output=True, text=True, timeout=5).stdout
        except subprocess.TimeoutExpired:
            return ""

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


class Panel:
    """zephra.exe as installed, started through Wine, and its window."""

    def __init__(self, wine, display, folder):
        self.display = display
        self.output = tempfile.TemporaryFile(dir=folder)
        self.process = subprocess.Popen(["wine", PROGRAM], env=wine.env, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        self.window = display.wait_for_window(TITLE)
        _, _, self.width, self.height = display.geometry(self.window)
        # Without a window manager the X window is the client area: the menu
        # bar, then the panel.
        self.menu_bar = self.height - CLIENT_SIZE[1]

    def key_point(self, name):
        group, (left, top, width, height) = KEYS[name]
        group_left, group_top = GROUPS[group]
        x = (group_left + left + width // 2) // TWIPS_PER_PIXEL
        y = self.menu_bar + (group_top + top + height // 2) // TWIPS_PER_PIXEL
        return x, y

    def click_key(self, name):
        self.display.click(self.window, *self.key_point(name))

    def menu_items(self, path):
        """The menu bar's items from left to right, as column ranges of the
        dark text in the menu bar of the window's picture."""
        width, height, rgb = self.display.pixels(self.window, path)
        columns = []
        for x in range(width):
            dark = any(sum(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]) < 200
                       for y in range(2, self.menu_bar - 2))
            if dark and columns and x - columns[-1][1] <= 6:
                columns[-1][1] = x
            elif dark:
                columns.append([x, x])
        return columns

    def choose(self, menu_index, rows, row, sub_rows=None, sub_row=None, picture=""):
        """Clicks the menu bar's item, then the row of the menu that opens
        (rows: how many it has), then the row of its submenu."""
        items = self.menu_items(picture)
        check(len(items) >= 2, f"the menu bar shows {len(items)} items, not HELP and OPTIONS")
        left, right = items[menu_index]
        before = self.display.popups()
        self.display.click(self.window, (left + right) // 2, self.menu_bar // 2)
        menu = self.new_popup(before)
        self.click_row(menu, rows, row)
        if sub_rows:
            submenu = self.new_popup(before | {menu})
            self.click_row(submenu, sub_rows, sub_row)

    def new_popup(self, before, timeout=10.0):
        """The menu that opened since `before`: the tallest new window (a
        tooltip may come too)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            new = self.display.popups() - before
            if new:
                time.sleep(0.3)  # drawn and placed
                new = self.display.popups() - before
                if new:
                    return max(new, key=lambda window: self.display.geometry(window)[3])
            time.sleep(0.1)
        check(False, "no menu opened")

    def click_row(self, menu, rows, row):
        _, _, width, height = self.display.geometry(menu)
        self.display.click(menu, width // 2, height * (2 * row + 1) // (2 * rows))

    def ended(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def text(self):
        self.output.seek(0)
        return self.output.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        self.output.close()


def expect_bytes(line, codes, what):
    got = line.read(len(codes), timeout=BYTE_WAIT) + line.drain(0.3)
    check(got == bytes(codes), f"{what}: {list(got)} arrived, not {codes}")


def read_timed(line, until):
    """Bytes as they arrive until the moment `until` (monotonic), each with
    its time of arrival."""
    arrivals = []
    while True:
        left = until - time.monotonic()
        if left <= 0 or not select.select([line.master], [], [], left)[0]:
            return arrivals
        chunk = os.read(line.master, 4096)
        now = time.monotonic()
        arrivals += [(now, byte) for byte in chunk]


# ---- the tests: each gets the session with the prefix, the line and the display ----


def test_installs_silently(session):
    wine = session.wine
    result = wine.run(session.setup, "/S", timeout=300)
    check(result.returncode == 0, f"the installer ended with {result.returncode}")
    folder = os.path.join(wine.prefix, PROGRAM_FOLDER)
    missing = [name for name in INSTALLED if not os.path.isfile(os.path.join(folder, name))]
    check(not missing, f"not installed: {missing}")
    check(os.path.isfile(os.path.join(wine.prefix, START_MENU_LINK)), "no Start-menu link")
    entry = registry_values(wine, UNINSTALL_KEY)
    expected = {"DisplayName": PRODUCT, "Publisher": "The ZEPHRA panel developers",
                "DisplayVersion": session.version,
                "DisplayIcon": r"C:\Program Files\ZEPHRA\zephra.exe,0",
                "UninstallString": r'"C:\Program Files\ZEPHRA\uninstall.exe"'}
    for name, value in expected.items():
        check(entry.get(name) == value, f"uninstall entry {name} is {entry.get(name)!r}, not {value!r}")


def registry_values(wine, key):
    result = wine.run("reg", "query", key)
    values = {}
    for line in result.stdout.decode(errors="replace").splitlines():
        match = re.match(r"^\s+(\S+)\s+REG_\w+\s+(.*?)\s*$", line)
        if match:
            values[match[1]] = match[2]
    return values


def test_shows_the_panel(session):
    panel = session.start_panel()
    check(panel.width == CLIENT_SIZE[0], f"client width {panel.width}, not {CLIENT_SIZE[0]}")
    check(12 <= panel.menu_bar <= 40, f"client height {panel.height}: a menu bar of {panel.menu_bar} px")
    width, height, rgb = session.display.pixels(panel.window, session.screenshot)
    # The four groups' cyan grounds where the Linux panel has them: inside
    # each group's bottom left corner, clear of its keys and labels.
    for group, (left, top, height) in GROUP_CORNERS.items():
        x = (left + 90) // TWIPS_PER_PIXEL
        y = panel.menu_bar + (top + height - 150) // TWIPS_PER_PIXEL
        pixel = tuple(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3])
        # Wine's drawing may round a channel by a few steps.
        check(max(abs(a - b) for a, b in zip(pixel, (0, 255, 255))) <= 8,
              f"{group}: {pixel} at {x},{y}, not the group's cyan")
    print(f"       {panel.width}x{panel.height}, menu bar {panel.menu_bar} px; "
          f"picture in {session.screenshot}")


def test_keys_send_their_codes(session):
    panel, line = session.running(), session.line
    for keys, codes in [(["CHOP"], [15]), (["INPUT"], [14]), (["MAG (WAVEFORM)"], [20]),
                        (["MAG (VECTOR)"], [31]), (["STORE", "SIZE"], [72]),
                        (["STORE", "EXT REF"], [78])]:
        for key in keys:
            panel.click_key(key)
        expect_bytes(line, codes, " then ".join(keys))


def test_held_arrow_keeps_the_line_pace(session):
    panel, line, display = session.running(), session.line, session.display
    x, y = panel.key_point("SHIFT up")
    display.tool("xdotool", "mousemove", "--window", panel.window, x, y, "mousedown", "1")
    pressed = time.monotonic()
    held = read_timed(line, pressed + 0.5)
    display.tool("xdotool", "mouseup", "1")
    released = time.monotonic()
    after = read_timed(line, released + 1.0)
    codes = {code for _, code in held + after}
    check(codes == {110}, f"held SHIFT up sent {sorted(codes)}, not 110 alone")
    check(len(held) >= 50, f"only {len(held)} repeats in half a second")
    first, last = held[0][0], held[-1][0]
    rate = (len(held) - 1) / (last - first)
    check(rate <= LINE_RATE * 1.03, f"{rate:.0f} commands/s: faster than the line")
    # Each command opens, sets, writes, drains and closes the port through
    # Wine's serial emulation; on a busy 2-core machine that took some 3 ms,
    # so only a steady repetition is asked for here, not the line's full pace.
    check(rate >= LINE_RATE * 0.2, f"{rate:.0f} commands/s: no steady repetition")
    late = [when - released for when, _ in after if when - released > 0.2]
    check(not late, f"{len(late)} repeats came more than 0.2 s after the release")
    print(f"       {len(held)} repeats in {last - first:.2f} s ({rate:.0f}/s), "
          f"{len(after)} after the release")


def test_help_opens_the_help_text(session):
    panel, display = session.running(), session.display
    items = panel.menu_items(os.path.join(session.folder, "menu.png"))
    check(items, "no menu bar items")
    left, right = items[0]
    display.click(panel.window, (left + right) // 2, panel.menu_bar // 2)
    help_window = display.wait_for_window(HELP_TITLE, timeout=20)
    check(not display.windows("HELP ERROR"), "CAN'T OPEN HELP FILE")
    session.close_window(help_window)
    check(display.wait_until_gone(HELP_TITLE), "the help window did not close")


def test_com2_is_saved(session):
    panel, settings = session.running(), session.settings_file
    panel.choose(1, 3, 1, sub_rows=4, sub_row=1, picture=os.path.join(session.folder, "menu.png"))
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and read_file(settings) != PORT_2_NO_BEEP:
        time.sleep(0.1)
    check(read_file(settings) == PORT_2_NO_BEEP,
          f"ZEPHRA.SET holds {list(read_file(settings) or b'')}, not {list(PORT_2_NO_BEEP)}")


def test_a_port_mapped_to_nothing_fails(session):
    # COM2 leads to a device that does not exist.
    panel, display, line = session.running(), session.display, session.line
    panel.click_key("CHOP")
    box = display.wait_for_window(SEND_ERROR_TITLE, timeout=BOUND + 20)
    # A Windows message box copies its title and text on Ctrl+C.
    display.tool("xdotool", "windowfocus", "--sync", box)
    display.tool("xdotool", "key", "ctrl+c")
    deadline = time.monotonic() + 5
    while SEND_ERROR not in display.clipboard() and time.monotonic() < deadline:
        time.sleep(0.2)
    copied = display.clipboard()
    check(SEND_ERROR in copied, f"the box says {copied!r}")
    session.close_window(box)
    check(display.wait_until_gone(SEND_ERROR_TITLE), "the box did not close")
    check(line.drain() == b"", "bytes reached COM1 while COM2 was chosen")
    # Back to COM1 for what follows.
    panel.choose(1, 3, 1, sub_rows=4, sub_row=0, picture=os.path.join(session.folder, "menu.png"))
    panel.click_key("CHOP")
    expect_bytes(line, [15], "CHOP on COM1 again")


def test_closing_sends_the_closing_command(session):
    panel = session.running()
    session.close_window(panel.window)
    expect_bytes(session.line, [CLOSE_CODE], "closing the window")
    status = panel.ended(20)
    check(status == 0, f"the panel ended with {status}")


def test_end_of_session_closes_the_panel(session):
    session.start_panel()
    result = session.wine.run("wineboot", "--end-session", timeout=60)
    check(result.returncode == 0, f"wineboot --end-session: {result.returncode}")
    expect_bytes(session.line, [CLOSE_CODE], "the end of the session")
    check(session.panel.ended(20) is not None, "the panel outlived the session")


def test_uninstalls_silently_and_keeps_the_settings(session):
    wine = session.wine
    session.stop_panel()  # files in use stay, on Windows as here
    kept = read_file(session.settings_file)
    result = wine.run(r"C:\Program Files\ZEPHRA\uninstall.exe", "/S", timeout=120)
    check(result.returncode == 0, f"the uninstaller ended with {result.returncode}")
    # The uninstaller runs on from a copy of itself: wait for the folder to go.
    folder = os.path.join(wine.prefix, PROGRAM_FOLDER)
    deadline = time.monotonic() + 60
    while os.path.exists(folder) and time.monotonic() < deadline:
        time.sleep(0.2)
    left = [os.path.join(root, name) for root, _, names in os.walk(folder) for name in names]
    check(not os.path.exists(folder), f"left behind: {left or folder}")
    check(not os.path.exists(os.path.join(wine.prefix, START_MENU_LINK)), "the Start-menu link stays")
    check(not registry_values(wine, UNINSTALL_KEY), "the uninstall entry stays")
    check(kept is not None and read_file(session.settings_file) == kept,
          "the settings in %APPDATA%\\zephra did not stay")


def read_file(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


TESTS = [
    test_installs_silently,
    test_shows_the_panel,
    test_keys_send_their_codes,
    test_held_arrow_keeps_the_line_pace,
    test_help_opens_the_help_text,
    test_com2_is_saved,
    test_a_port_mapped_to_nothing_fails,
    test_closing_sends_the_closing_command,
    test_end_of_session_closes_the_panel,
    test_uninstalls_silently_and_keeps_the_settings,
]


class Session:
    """What the panel tests share: the prefix, the line, the display, the
    installer and the panel running now."""

    def __init__(self, wine, line, display, folder, setup, screenshot, close_window):
        self.wine, self.line, self.display, self.folder = wine, line, display, folder
        self.setup = setup
        self.version = re.search(r"zephra-setup-(.+)\.exe$", setup)[1]
        self.screenshot = screenshot
        self.close_window_script = close_window
        self.settings_file = os.path.join(wine.roaming_folder(), "zephra", "ZEPHRA.SET")
        self.panel = None

    def start_panel(self):
        self.stop_panel()
        with open(self.settings_file, "wb") as file:
            file.write(PORT_1_NO_BEEP)
        self.panel = Panel(self.wine, self.display, self.folder)
        return self.panel

    def running(self):
        """The panel started by an earlier test, or a new one."""
        if not self.panel or self.panel.process.poll() is not None:
            self.start_panel()
        return self.panel

    def close_window(self, window):
        """As a window manager's close button asks."""
        subprocess.run(["python3", self.close_window_script, str(window)], env=self.display.env,
                       check=True, timeout=30)

    def stop_panel(self):
        if self.panel:
            self.panel.stop()
            self.panel = None
        self.line.drain()
