#!/usr/bin/env python3
"""Runs the real Varnesk.exe under Wine and Xvfb against the stand-ins of host/tests.

  wine_cases.py --bin DIR --session FILE start     Xvfb and a fresh Wine prefix for this run
  wine_cases.py --bin DIR --session FILE run CASE  one case (see list)
  wine_cases.py --bin DIR --session FILE stop      ends Xvfb and Wine, removes the prefix
  wine_cases.py list                               the case names
  wine_cases.py --bin DIR screens OUTDIR           a screenshot of the window, path printed

A case waits only for conditions (the window's state through poke.exe, lines of the stand-ins'
log, the process's end), each bounded by the case's deadline: VARNESK_WINE_CASE_SECONDS, 90 s
unless set. Ends with 77 (skipped) when Wine, Xvfb or the built program is missing.
"""
import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP = 77
SOURCE_DIR = Path(__file__).resolve().parents[2]
TOOLS = ("wine", "wineboot", "wineserver", "Xvfb", "xdotool")
# Wine caps a window to the screen; the 168-DPI window is 2240 x 1260.
SCREEN = "3000x1800x24"

WM_CLOSE, WM_QUERYENDSESSION, WM_ENDSESSION = 0x0010, 0x0011, 0x0016
WM_SIZE, WM_FONTCHANGE, WM_DWMCOLORIZATIONCOLORCHANGED = 0x0005, 0x001D, 0x0320
ENDSESSION_LOGOFF = 0x80000000
WS_OVERLAPPEDWINDOW, WS_VISIBLE = 0x00CF0000, 0x10000000
# The stand-in view's own messages (stub_log.h).
STUB_RELEASE_FRAMES, STUB_SEND_DPI_CHANGED, STUB_SHRINK_VIEW = 0x8001, 0x8002, 0x8003

THEME_KEY = r"Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
DESKTOP_KEY = r"Control Panel\Desktop"

PLUGINS = ["vk_network", "vk_drop", "vk_windows", "vk_picker", "vk_clipboard", "vk_permissions",
           "vk_capture", "vk_screens", "vk_tray", "vk_content", "vk_links", "vk_window"]


class CaseFailure(Exception):
    pass


class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        return max(0.0, self.end - time.monotonic())

    def ms(self):
        return str(int(self.left() * 1000))


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def winpath(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def version_text():
    """The version and build number of cmake/VarneskVersion.cmake."""
    text = (SOURCE_DIR / "cmake" / "VarneskVersion.cmake").read_text()
    version = re.search(r"set\(VARNESK_VERSION ([0-9.]+)\)", text).group(1)
    build = re.search(r"set\(VARNESK_BUILD_NUMBER ([0-9]+)\)", text).group(1)
    return version, build


# --- the session: Xvfb and one Wine prefix per run -------------------------------------------

def missing_prerequisites(bin_dir):
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if not (Path(bin_dir) / "Varnesk.exe").is_file():
        missing.append(f"{bin_dir}/Varnesk.exe (scripts/test builds it with mingw-w64)")
    return missing


def wine_env(session, extra=None):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": session["prefix"],
        "WINEDEBUG": "-all",
        # No Mono or Gecko prompts, no desktop menu entries; the program folder's dwmapi.dll
        # (the stand-in) first.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d;dwmapi=n,b",
        "DISPLAY": session["display"],
    })
    env.pop("VARNESK_STUB_LOG", None)
    env.pop("VARNESK_STUB_MODE", None)
    env.update(extra or {})
    return env


def start_xvfb(folder, deadline, attempts=3):
    """Xvfb can end at start when servers started beside it race on their compiled keymap
    ("XKB: Failed to compile keymap"); a server that ends before reporting is started again."""
    for attempt in range(1, attempts + 1):
        read_end, write_end = os.pipe()
        log = open(folder / "xvfb.log", "wb")
        # timeout bounds the server's life should this run be killed before it stops it.
        server = subprocess.Popen(
            ["timeout", "3600", "Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True)
        log.close()
        os.close(write_end)
        text = b""
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], deadline.left())
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                break
            text += chunk
        os.close(read_end)
        if text.endswith(b"\n"):
            return server.pid, ":" + text.decode().strip()
        timed_out = deadline.left() <= 0
        try:
            os.killpg(server.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        server.wait()
        if timed_out or attempt == attempts:
            raise CaseFailure("Xvfb did not report a display: " +
                              (folder / "xvfb.log").read_text(errors="replace"))


def keep_wine_up(session, bin_dir):
    """Without a program of its own running, Wine ends its desktop and services after each
    program and starts them again with the next one, several seconds each time."""
    subprocess.Popen(["wine", str(Path(bin_dir) / "poke.exe"), "idle", "3600000"],
                     env=wine_env(session), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)


def session_start(args):
    missing = missing_prerequisites(args.bin)
    if missing:
        print("skipped: the Windows host's Wine cases need " + ", ".join(missing))
        return SKIP
    deadline = Deadline(240)
    folder = Path(tempfile.mkdtemp(prefix="varnesk-wine-"))
    session = {"folder": str(folder), "prefix": str(folder / "prefix"), "logpixels": 96}
    try:
        session["xvfb_group"], session["display"] = start_xvfb(folder, deadline)
    except CaseFailure:
        shutil.rmtree(folder, ignore_errors=True)
        raise
    Path(args.session).write_text(json.dumps(session))
    env = wine_env(session)
    Path(session["prefix"]).mkdir()
    started = time.monotonic()
    try:
        with open(folder / "wine.log", "ab") as log:
            # Stays up between the cases (each process start would else bring it up again),
            # and ends on its own a minute after the last one should stop never come.
            subprocess.run(["wineserver", "-p60"], env=env, stdout=log, stderr=log, check=True,
                           timeout=deadline.left())
            subprocess.run(["wineboot", "-i"], env=env, stdout=log, stderr=log,
                           timeout=deadline.left())
    except (subprocess.SubprocessError, OSError):
        print((folder / "wine.log").read_text(errors="replace"))
        session_stop(args)
        raise
    keep_wine_up(session, args.bin)
    print(f"Wine prefix {session['prefix']} ready in {time.monotonic() - started:.1f} s on "
          f"display {session['display']}")
    return 0


def session_stop(args):
    path = Path(args.session)
    if not path.is_file():
        print("no wine session to stop")
        return 0
    session = json.loads(path.read_text())
    subprocess.run(["wineserver", "-k"], env=wine_env(session), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    try:
        os.killpg(session["xvfb_group"], signal.SIGTERM)
    except ProcessLookupError:
        pass
    shutil.rmtree(session["folder"], ignore_errors=True)
    path.unlink()
    return 0


# --- driving the program ----------------------------------------------------------------------

class Host:
    """One run of Varnesk.exe, started through launch.exe, with its stand-in log."""

    def __init__(self, wine, log, process):
        self.wine, self.log, self.process = wine, log, process

    def lines(self):
        if not self.log.is_file():
            return []
        text = self.log.read_text(encoding="utf-8", errors="replace")
        return text.split("\n")[:-1]

    def wait_log(self, predicate, what):
        while True:
            lines = self.lines()
            if predicate(lines):
                return lines
            if self.wine.deadline.left() == 0:
                raise CaseFailure(f"timed out waiting for {what}; log:\n" + "\n".join(lines))
            if self.process.poll() is not None:
                raise CaseFailure(f"the program ended ({self.process.returncode}) before "
                                  f"{what}; log:\n" + "\n".join(lines))
            time.sleep(0.05)

    def wait_line(self, line):
        return self.wait_log(lambda lines: line in lines, repr(line))

    def wait_exit(self):
        try:
            return self.process.wait(timeout=self.wine.deadline.left())
        except subprocess.TimeoutExpired:
            raise CaseFailure("the program did not end; log:\n" + "\n".join(self.lines()))


class Wine:
    def __init__(self, args, session, folder):
        self.bin = Path(args.bin).resolve()
        self.session = session
        self.session_file = Path(args.session)
        self.folder = folder
        self.deadline = Deadline(float(os.environ.get("VARNESK_WINE_CASE_SECONDS", "90")))
        self.hosts = []
        self.pokes = 0

    def poke(self, *commands):
        """Runs poke.exe with the commands (each a list) and answers its output lines."""
        argv = [str(self.bin / "poke.exe")]
        for command in commands:
            argv += [str(word) for word in command] + [";"]
        # A file, not a pipe: a Wine process that poke happens to start would hold a pipe open.
        output = self.folder / f"poke{self.pokes}.out"
        self.pokes += 1
        try:
            with open(output, "wb") as out:
                done = subprocess.run(["wine"] + argv[:-1], env=wine_env(self.session),
                                      stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT,
                                      timeout=self.deadline.left() + 10)
        except subprocess.TimeoutExpired:
            raise CaseFailure(f"poke {commands} did not end")
        lines = output.read_text(encoding="utf-8", errors="replace").splitlines()
        if done.returncode != 0:
            raise CaseFailure(f"poke {commands} failed ({done.returncode}): {lines}")
        return lines

    def wait(self, state):
        return self.poke(["wait", state, self.deadline.ms()])

    def state(self, *before):
        """The window's state, after the commands before it (in the same poke run)."""
        line = self.poke(*before, ["state"])[-1]
        fields = dict(item.split("=", 1) for item in line.split()[1:])
        fields["rect"] = tuple(int(v) for v in fields["rect"].split(","))
        return fields

    def shown_state(self):
        return self.state(["wait", "visible", self.deadline.ms()])

    def send(self, message, wparam=0, lparam=0, to="send"):
        return self.poke(message_command(message, wparam, lparam, to))[-1]

    def set_logpixels(self, dpi):
        if self.session["logpixels"] != dpi:
            self.poke(["reg-dword", DESKTOP_KEY, "LogPixels", dpi])
            self.session["logpixels"] = dpi
            self.session_file.write_text(json.dumps(self.session))

    def start(self, arguments="", modes=(), cwd=None, bin_dir=None, dpi=96):
        """Starts the program with the raw command-line tail (\\uXXXX for any UTF-16 unit)."""
        self.set_logpixels(dpi)
        bin_dir = Path(bin_dir or self.bin)
        log = self.folder / f"run{len(self.hosts)}.log"
        extra = {"VARNESK_STUB_LOG": winpath(log), "VARNESK_STUB_MODE": ",".join(modes)}
        argv = ["wine", str(self.bin / "launch.exe")]
        if cwd:
            argv += ["--cwd", winpath(cwd)]
        argv += [winpath(bin_dir / "Varnesk.exe"), arguments]
        output = open(self.folder / f"run{len(self.hosts)}.out", "wb")
        process = subprocess.Popen(argv, env=wine_env(self.session, extra),
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=output)
        host = Host(self, log, process)
        self.hosts.append(host)
        return host

    def close(self, host):
        """Ends a running program by WM_CLOSE and checks that it exits with 0."""
        self.send(WM_CLOSE, to="post")
        check(host.wait_exit() == 0, f"exit code {host.process.returncode} after WM_CLOSE")

    def visible_windows(self):
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Varnesk"],
                              env=wine_env(self.session), capture_output=True, text=True,
                              stdin=subprocess.DEVNULL,
                              timeout=self.deadline.left() + 10)
        return done.stdout.split()

    def cleanup(self):
        if any(host.process.poll() is None for host in self.hosts):
            # A failed case may leave the program running; the next case needs a clean Wine.
            quiet = {"env": wine_env(self.session), "timeout": 60, "stdin": subprocess.DEVNULL,
                     "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
            subprocess.run(["wineserver", "-k"], **quiet)
            for host in self.hosts:
                host.process.wait(timeout=60)
            subprocess.run(["wineserver", "-w"], **quiet)
            subprocess.run(["wineserver", "-p60"], **quiet)
            keep_wine_up(self.session, self.bin)


def message_command(message, wparam=0, lparam=0, to="send"):
    return [to, hex(message), hex(wparam), hex(lparam)]


def engine_lines(lines):
    return [line for line in lines if line.startswith("engine: ")]


def after(lines, marker):
    """The lines after the last occurrence of marker."""
    return lines[len(lines) - lines[::-1].index(marker):] if marker in lines else []


def in_order(lines, expected):
    """Whether the expected lines occur in lines in this order."""
    position = 0
    for line in lines:
        if position < len(expected) and line == expected[position]:
            position += 1
    return position == len(expected)


def app_arguments(lines, engine=1):
    """The entry-point arguments that the stand-in app of one engine logged, as bytes."""
    runs = [i for i, line in enumerate(lines) if line.startswith(f"engine: engine {engine} runs ")]
    check(runs, f"engine {engine} never ran the application library")
    count = int(lines[runs[0] + 1].split()[-1])
    values = []
    for line in lines[runs[0] + 2:runs[0] + 2 + count]:
        values.append(bytes.fromhex(re.fullmatch(r"app: arg \d+ \[([0-9a-f]*)\]", line).group(1)))
    return values


def released(lines):
    return any(line.startswith("engine: destroy controller") for line in lines)


def registrations(lines):
    return [line.split(":")[0] for line in lines if ": register (registrar " in line]


# --- the cases --------------------------------------------------------------------------------

CASES = {}


def case(name):
    def register(function):
        CASES[name] = function
        return function
    return register


# DPI of the monitor nearest (10, 10) -> the window's rectangle: (10, 10) 1280 x 720 scaled,
# each value truncated.
DPI_ROWS = {96: (10, 10, 1280, 720), 120: (12, 12, 1600, 900), 144: (15, 15, 1920, 1080),
            168: (17, 17, 2240, 1260)}


def dpi_case(dpi, rect):
    def run(wine):
        host = wine.start(dpi=dpi)
        lines = host.wait_line("engine: engine 1 next-frame callback")
        check(f"engine: monitor 0,0 3000x1800 dpi {dpi}" in lines, "the DPI asked for the "
              "monitor at (10, 10) is missing: " + "\n".join(engine_lines(lines)))
        # Created hidden, with the overlapped-window style and the class icon.
        style = next((line for line in lines if line.startswith("engine: host window style")),
                     "none")
        check(style.endswith(" class icon 1"), f"no class icon: {style}")
        bits = int(style.split()[4], 16) if style != "none" else 0
        check(bits & WS_OVERLAPPEDWINDOW == WS_OVERLAPPEDWINDOW and not bits & WS_VISIBLE,
              f"window style {style}")
        state = wine.shown_state()
        check(state["rect"] == rect, f"window at {state['rect']}, expected {rect}")
        check(state["title"] == "Varnesk", f"title {state['title']!r}")
        wine.close(host)
    return run


for _dpi, _rect in DPI_ROWS.items():
    case(f"dpi_{_dpi}")(dpi_case(_dpi, _rect))


@case("dpi_changed")
def dpi_changed(wine):
    host = wine.start()
    host.wait_line("engine: engine 1 next-frame callback")
    # The view sends WM_DPICHANGED from inside the process, where its RECT pointer is valid.
    state = wine.state(["wait", "visible", wine.deadline.ms()],
                       message_command(STUB_SEND_DPI_CHANGED, 100 | 50 << 16, 1500 | 800 << 16,
                                       to="send-view"))
    check(state["rect"] == (100, 50, 1500, 800), f"window at {state['rect']}")
    client = state["client"]
    lines = after(host.lines(), "engine: hook 0x02e0")
    check(f"view: engine 1 size {client}" in lines,
          f"the view was not sized to the client area {client} after the hook: {lines}")
    wine.close(host)


# Raw command-line tail -> the arguments that main receives.
ARGUMENT_ROWS = {
    "args_none": ("", []),
    "args_mixed": (r"-v multi_window \u65e5\u672c a\uD800b",
                   [b"-v", b"multi_window", "日本".encode(), b""]),
    "args_quoted": (r'"two words" --verbose', [b"two words", b"--verbose"]),
}


def arguments_case(raw, expected):
    def run(wine):
        host = wine.start(raw)
        lines = host.wait_line("engine: engine 1 next-frame callback")
        got = app_arguments(lines)
        check(got == expected, f"main got {got}, expected {expected}")
        check(any(re.fullmatch(rf"engine: engine 1 create \d+x\d+ with {len(expected)} "
                               r"arguments", line) for line in lines), "argument count")
        wine.close(host)
    return run


for _name, (_raw, _expected) in ARGUMENT_ROWS.items():
    case(_name)(arguments_case(_raw, _expected))


@case("args_other_folder")
def args_other_folder(wine):
    # A decoy application library in the working directory must not be the one that runs.
    elsewhere = wine.folder / "elsewhere"
    (elsewhere / "data").mkdir(parents=True)
    shutil.copy(wine.bin / "data" / "app.so", elsewhere / "data" / "app.so")
    host = wine.start("--verbose", cwd=elsewhere)
    lines = host.wait_line("engine: engine 1 next-frame callback")
    # Relative to the data folder: the engine resolves them against the program's folder.
    check("engine: engine 1 project assets=data\\ui_assets icu=data\\icudtl.dat "
          "library=data\\app.so entry=main" in lines,
          "project paths: " + "\n".join(engine_lines(lines)))
    library = winpath(wine.bin / "data" / "app.so")
    check(f"engine: engine 1 runs {library}" in lines,
          f"the engine did not run {library}: " + "\n".join(engine_lines(lines)))
    check(app_arguments(lines) == [b"--verbose"], "arguments")
    wine.close(host)


@case("exit_close")
def exit_close(wine):
    host = wine.start()
    wine.wait("visible")
    check(wine.visible_windows(), "xdotool finds no visible window named Varnesk")
    wine.close(host)
    check(released(host.lines()), "the view controller was not released")


# Stand-in mode -> the program ends with 1 and never shows its window.
FAILED_START_ROWS = {"exit_no_view": "no-view", "exit_no_engine": "no-engine"}


def failed_start_case(mode):
    def run(wine):
        host = wine.start(modes=[mode])
        code = host.wait_exit()
        lines = host.lines()
        check(code == 1, f"exit code {code}, expected 1")
        check("engine: destroy controller (host window visible: 0)" in lines,
              "the controller was not released, or the window was shown: " + "\n".join(lines))
        check(not registrations(lines), "plug-ins were registered")
        check(not any("next-frame callback set" in line for line in lines),
              "a next-frame callback was set")
        check(not wine.visible_windows(), "a window named Varnesk is visible")
    return run


for _name, _mode in FAILED_START_ROWS.items():
    case(_name)(failed_start_case(_mode))


@case("exit_missing_plugin")
def exit_missing_plugin(wine):
    copy = wine.folder / "bin"
    shutil.copytree(wine.bin, copy)
    (copy / "vk_tray.dll").unlink()
    host = wine.start(bin_dir=copy)
    code = host.wait_exit()
    check(code not in (0, 1), f"exit code {code}: the program started without vk_tray.dll")
    check(host.lines() == [], "something ran: " + "\n".join(host.lines()))


@case("session_end")
def session_end(wine):
    host = wine.start(modes=["prevent-close"])
    lines = wine.poke(["wait", "visible", wine.deadline.ms()], message_command(WM_CLOSE),
                      ["state"])
    check(lines[1] == "result=0", f"WM_CLOSE result: {lines}")
    check(" visible=1 " in lines[2], "WM_CLOSE closed the window despite prevent-close")
    check("engine: close prevented" in host.lines(), "the hook did not see WM_CLOSE")
    lines = wine.poke(message_command(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF),
                      message_command(WM_ENDSESSION, 0, ENDSESSION_LOGOFF), ["state"])
    check(lines[0] == "result=1", f"WM_QUERYENDSESSION was not answered TRUE: {lines}")
    check(lines[1] == "result=0", f"WM_ENDSESSION(0) result: {lines}")
    check(" visible=1 " in lines[2], "WM_ENDSESSION(0) ended the window")
    offered = host.lines()
    for message in ("0x0011", "0x0016"):
        check(f"engine: hook {message}" not in offered, f"message {message} reached the engine")
    wine.send(WM_ENDSESSION, 1, ENDSESSION_LOGOFF, to="post")
    check(host.wait_exit() == 0, f"exit code {host.process.returncode} after WM_ENDSESSION(1)")
    check(released(host.lines()), "the engine was not shut down")


@case("plugins_order")
def plugins_order(wine):
    host = wine.start()
    lines = host.wait_line("engine: engine 1 next-frame callback")
    check(registrations(lines) == PLUGINS, f"registered {registrations(lines)}")
    for name in PLUGINS:
        check(f"engine: engine 1 registrar {name}" in lines and
              f"{name}: register (registrar {name})" in lines,
              f"{name} did not get the registrar of its own name")
    check(in_order(lines, ["vk_window: register (registrar vk_window)",
                           "vk_windows: window-created callback set",
                           "engine: engine 1 next-frame callback set",
                           "engine: engine 1 force redraw"]), "start-up order")
    wine.close(host)


@case("plugins_preview")
def plugins_preview(wine):
    host = wine.start(modes=["preview"])
    lines = host.wait_line("vk_windows: window-created callback returned")
    check(app_arguments(lines, engine=2)[0] == b"multi_window", "the preview's arguments")
    check(registrations(lines) == PLUGINS, f"registered {registrations(lines)}")
    check(not any(line.startswith("engine: engine 2 registrar") for line in lines),
          "a registrar of the preview's engine was asked for")
    wine.close(host)


# Registry step before WM_DWMCOLORIZATIONCOLORCHANGED -> the attributes set by it.
THEME_STEPS = [
    (["reg-dword", THEME_KEY, "AppsUseLightTheme", 0], ["dwmapi: attribute 20 = 1"]),
    (["reg-dword", THEME_KEY, "AppsUseLightTheme", 1], ["dwmapi: attribute 20 = 0"]),
    (["reg-delete", THEME_KEY, "AppsUseLightTheme"], []),
    (["reg-sz", THEME_KEY, "AppsUseLightTheme", "0"], []),
    (["reg-dword", THEME_KEY, "AppsUseLightTheme", 0], ["dwmapi: attribute 20 = 1"]),
]


def dwm_lines(lines):
    return [line for line in lines if line.startswith("dwmapi: ")]


@case("theme")
def theme(wine):
    # A text value at start-up sets nothing.
    wine.poke(["reg-sz", THEME_KEY, "AppsUseLightTheme", "1"])
    try:
        host = wine.start()
        lines = host.wait_line("engine: engine 1 next-frame callback")
        check(dwm_lines(lines) == [], f"at start-up: {dwm_lines(lines)}")
        commands = [["wait", "visible", wine.deadline.ms()]]
        for step, _ in THEME_STEPS:
            commands += [step, message_command(WM_DWMCOLORIZATIONCOLORCHANGED)]
        wine.poke(*commands)
        # Each message's offer to the hook opens the lines of its step.
        steps = "\n".join(host.lines()).split("engine: hook 0x0320\n")[1:]
        check(len(steps) == len(THEME_STEPS), f"{len(steps)} colour changes reached the hook")
        for (step, expected), text in zip(THEME_STEPS, steps):
            got = dwm_lines(text.split("\n"))
            check(got == expected, f"after {step}: {got}, expected {expected}")
        wine.close(host)
    finally:
        wine.poke(["reg-delete", THEME_KEY, "AppsUseLightTheme"])


@case("first_frame_held")
def first_frame_held(wine):
    host = wine.start(modes=["hold-frames"])
    lines = host.wait_line("engine: engine 1 force redraw")
    check(wine.state()["visible"] == "0", "the window is shown before the first frame")
    check(not any(" frame " in line for line in host.lines()), "a frame was presented")
    wine.poke(message_command(STUB_RELEASE_FRAMES, to="send-view"),
              ["wait", "visible", wine.deadline.ms()])
    lines = host.lines()
    check(in_order(lines, ["view: engine 1 frames released", "engine: engine 1 frame 1",
                           "engine: engine 1 next-frame callback"]), "frame order")
    wine.close(host)


@case("first_frame_early")
def first_frame_early(wine):
    host = wine.start(modes=["early-frame"])
    wine.wait("visible")
    lines = host.lines()
    check(in_order(lines, ["engine: engine 1 frame 1", "engine: engine 1 next-frame callback set",
                           "engine: engine 1 force redraw", "engine: engine 1 frame 2",
                           "engine: engine 1 next-frame callback"]),
          "the forced redraw did not show the window: " + "\n".join(engine_lines(lines)))
    wine.close(host)


@case("hook_order")
def hook_order(wine):
    host = wine.start()
    client = wine.state(["wait", "visible", wine.deadline.ms()],
                        message_command(WM_FONTCHANGE))["client"]
    tail = engine_lines(after(host.lines(), "engine: hook 0x001d"))
    check(tail[:1] == ["engine: engine 1 font reload"], f"after WM_FONTCHANGE: {tail}")
    wine.poke(message_command(STUB_SHRINK_VIEW, to="send-view"), message_command(WM_SIZE))
    check(f"view: engine 1 size {client}" in after(host.lines(), "engine: hook 0x0005"),
          "WM_SIZE did not resize the view after the hook saw it")
    wine.close(host)


@case("resources")
def resources(wine):
    exe = winpath(wine.bin / "Varnesk.exe")
    lines = wine.poke(["resources", exe], ["version", exe])
    types = {line.split()[-1] for line in lines if line.startswith("resources type ")}
    # Icons, the icon group, the version block and the manifest: no dialogs, menus or strings.
    check(types == {"3", "14", "16", "24"}, f"resource types {types}")
    check("resources icon-group 101 count=7" in lines, "icon group 101")
    icons = [line for line in lines if line.startswith("resources icon size=")]
    expected = [f"resources icon size={n} bits=32 png=1 pixels={n}x{n} depth=8 colour=6"
                for n in (16, 24, 32, 48, 64, 128, 256)]
    check(icons == expected, f"icons {icons}")
    manifest = next(line for line in lines if line.startswith("resources manifest "))
    for text in ('level="asInvoker"', 'uiAccess="false"', ">PerMonitorV2<",
                 'Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"'):
        check(text in manifest, f"the manifest lacks {text}")
    version, build = version_text()
    numbers = f"{version}.{build}"
    check(f"version fixed file={numbers} product={numbers} type=1 os=0x4 flags=0x0" in lines,
          f"fixed version info: {lines}")
    check("version translation=040904e4" in lines, "translation")
    strings = {line.split()[1].split("=")[0]: line.split("=", 1)[1]
               for line in lines if line.startswith("version ") and "=" in line.split()[1]
               and not line.startswith(("version fixed", "version translation"))}
    check(strings == {"CompanyName": "com.ubrin.varnesk", "FileDescription": "Varnesk",
                      "FileVersion": f"{version}+{build}", "InternalName": "Varnesk",
                      "OriginalFilename": "Varnesk.exe", "ProductName": "Varnesk",
                      "ProductVersion": f"{version}+{build}"}, f"version strings {strings}")


def run_case(args):
    missing = missing_prerequisites(args.bin)
    if missing:
        print("skipped: needs " + ", ".join(missing))
        return SKIP
    path = Path(args.session)
    if not path.is_file():
        print("skipped: the wine session did not start")
        return SKIP
    session = json.loads(path.read_text())
    folder = Path(session["folder"]) / "cases" / args.case
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    wine = Wine(args, session, folder)
    started = time.monotonic()
    try:
        CASES[args.case](wine)
    except CaseFailure as failure:
        print(f"FAIL {args.case}: {failure}")
        return 1
    finally:
        wine.cleanup()
    print(f"ok {args.case} in {time.monotonic() - started:.1f} s")
    return 0


def screens(args):
    """A session of its own: the window at 96 DPI with its stand-in view, as a PNG."""
    missing = missing_prerequisites(args.bin)
    if missing:
        print("skipped: the host screenshot needs " + ", ".join(missing), file=sys.stderr)
        return SKIP
    out = Path(args.outdir)
    out.mkdir(parents=True, exist_ok=True)
    session_file = Path(tempfile.mkdtemp(prefix="varnesk-screens-")) / "session.json"
    args.session = str(session_file)
    with open(os.devnull, "w") as quiet:
        stdout, sys.stdout = sys.stdout, quiet
        try:
            code = session_start(args)
        finally:
            sys.stdout = stdout
    if code != 0:
        return code
    try:
        session = json.loads(session_file.read_text())
        wine = Wine(args, session, Path(session["folder"]))
        # Without a window manager, Wine draws the caption and frame itself when windows are
        # not managed: the shot then shows the title and the small icon.
        wine.poke(["reg-sz", r"Software\Wine\X11 Driver", "Managed", "N"])
        host = wine.start("--verbose")
        host.wait_line("engine: engine 1 next-frame callback")
        wine.wait("visible")
        # The first frame is painted by the time the view has handled a message sent after it.
        wine.send(WM_FONTCHANGE)
        bmp = wine.folder / "host.bmp"
        wine.poke(["capture", winpath(bmp)])
        png = out / "host-window.png"
        bmp_to_png(bmp, png)
        wine.close(host)
        print(png)
        return 0
    except CaseFailure as failure:
        print(f"screens: {failure}", file=sys.stderr)
        return 1
    finally:
        session_stop(args)
        shutil.rmtree(session_file.parent, ignore_errors=True)


def bmp_to_png(bmp, png):
    import struct
    import zlib
    data = bmp.read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = data[offset + y * stride: offset + y * stride + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        rows.append(b"\x00" + bytes(rgb))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png.write_bytes(b"\x89PNG\r\n\x1a\n" +
                    chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", help="the folder of Varnesk.exe and the stand-ins")
    parser.add_argument("--session", help="the file that holds this run's session")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("start")
    commands.add_parser("stop")
    commands.add_parser("list")
    run = commands.add_parser("run")
    run.add_argument("case", choices=sorted(CASES))
    shots = commands.add_parser("screens")
    shots.add_argument("outdir")
    args = parser.parse_args()
    if args.command == "list":
        print(";".join(CASES))
        return 0
    handlers = {"start": session_start, "stop": session_stop, "run": run_case,
                "screens": screens}
    try:
        return handlers[args.command](args)
    except (CaseFailure, subprocess.SubprocessError) as failure:
        print(f"{args.command}: {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
