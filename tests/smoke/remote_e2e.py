#!/usr/bin/env python3
"""The phone remote end to end with the real program under Wine.

The program is started with one channel projecting monitor 0 on monitor 1;
the X server's own pointer opens its panel from the tray icon, the settings
popup from the panel's gear and the pairing dialog from the popup. Then, on
127.0.0.1 and a free port of the test's own (OSTREL_REMOTE_PORT, so that a copy
of the program running on the same machine with its server on 7423 neither
answers nor is disturbed): the QR code in a screenshot of the dialog is decoded by
zbarimg and zxing-cpp, curl asks the public and the coded routes and posts
commands, a silent connection is held open, headless chromium runs the web
app the program serves and presses its pad and buttons, and a guesser's
wrong codes end in 429. The moves are read back from the program's settings file.
Finally the tray menu's "Sair" ends the program, and its log must not hold
the pairing code.

Needs the Wine prefix and the two-monitor X display of tools/with-wine
--two-monitors (or of ./test), xdotool, ImageMagick, zbarimg, curl, chromium
and chromedriver, and Debian's python3 with numpy and zxing-cpp.
  remote_e2e.py EXE_FOLDER RESULTS_FOLDER
Leaves remote_dialog.png, remote_dialog_phone.png and remote_phone.png in
RESULTS_FOLDER. Exit status 0 when every check passed, 77 when the setting
is missing.
"""
import atexit
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import web_app_test as browser  # noqa: E402  (its WebDriver client and chromium's settings)

NAME = "smoke_remote"
def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


PORT = free_port()
os.environ["OSTREL_REMOTE_PORT"] = str(PORT)  # the program under test, started below, serves there
BASE = "http://127.0.0.1:%d" % PORT
TOTAL_SECONDS = 100
FINE, COARSE = 0.002, 0.01
PROGRAM = [None]  # the started program, ended by the time limit when still running
TOOLS = ("xdotool", "import", "convert", "zbarimg", "curl")
SCRATCH = tempfile.mkdtemp(prefix="ostrel-remote-e2e.")  # the working screenshots
atexit.register(shutil.rmtree, SCRATCH, True)


def run(args, timeout=10, **kw):
    return subprocess.run(args, capture_output=True, timeout=timeout, **kw)


def wait_for(what, cond, seconds):
    return browser.wait_for(what, cond, seconds, 0.1, (OSError, ValueError, subprocess.SubprocessError, RuntimeError))


# ---------------------------------------------------------------------------
# The X server: windows, pictures, the pointer and the keyboard.

def find_window(name, visible=True):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
    out = run(args).stdout.decode().split()
    return out[0] if out else None


def geometry(window):
    """x, y, width, height of a window's client area on the screen."""
    out = run(["xdotool", "getwindowgeometry", "--shell", window]).stdout.decode()
    v = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


class Picture:
    """A rectangle of the screen as RGB bytes."""

    def __init__(self, rect, path):
        x, y, w, h = rect
        run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path])
        self.path, self.left, self.top, self.width, self.height = path, x, y, w, h
        self.rgb = run(["convert", path, "-depth", "8", "rgb:-"]).stdout
        if len(self.rgb) != w * h * 3:
            raise RuntimeError("screenshot of %dx%d has %d bytes" % (w, h, len(self.rgb)))

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])


def near(a, b, tol):
    return all(abs(p - q) <= tol for p, q in zip(a, b))


def click(x, y, button=1):
    run(["xdotool", "mousemove", str(x), str(y)])
    time.sleep(0.3)  # the program sees the pointer arrive before the press
    run(["xdotool", "click", str(button)])


def gear_centre(pic):
    """The panel's settings button: the gear drawn in (150, 160, 175) at the
    top right of the panel (or its hovered colour)."""
    xs, ys = [], []
    for y in range(0, min(90, pic.height)):
        for x in range(pic.width - 90, pic.width):
            c = pic.at(x, y)
            if near(c, (150, 160, 175), 12) or near(c, (160, 210, 255), 12):
                xs.append(x)
                ys.append(y)
    if len(xs) < 40:
        return None
    return sum(xs) // len(xs), sum(ys) // len(ys)


def changed_box(a, b, skip):
    """The bounding box (left, top, right, bottom) of the pixels that differ
    between two pictures of one rectangle, outside the box skip."""
    box = None
    for y in range(0, a.height, 2):
        row = y * a.width * 3
        if a.rgb[row:row + a.width * 3] == b.rgb[row:row + a.width * 3]:
            continue
        for x in range(0, a.width, 2):
            if skip[0] <= x <= skip[2] and skip[1] <= y <= skip[3]:
                continue
            if a.at(x, y) != b.at(x, y):
                box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x),
                                                        max(box[3], y))
    return box


def wide_button_centre(pic, box):
    """The first button from the top inside box: a row of the panel's button
    colour across most of the box's width."""
    left, top, right, bottom = box
    for y in range(top, bottom):
        n = sum(1 for x in range(left, right) if near(pic.at(x, y), (22, 55, 94), 3))
        if n > 0.7 * (right - left):
            return (left + right) // 2, y + 8
    return None


# ---------------------------------------------------------------------------
# HTTP on 127.0.0.1 only.

def curl(target, *extra):
    """status, headers (lower-case names), body of one request by curl."""
    out = run(["curl", "-s", "-m", "6", "--noproxy", "*", "-D", "-", *extra, BASE + target], timeout=10).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    lines = head.decode(errors="replace").split("\r\n")
    status = int(lines[0].split()[1]) if lines and len(lines[0].split()) > 1 else 0
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
    return status, headers, body.decode(errors="replace")


def post(code, body):
    return curl("/cmd?c=" + code, "-X", "POST", "-H", "Content-Type: application/json", "--data", body)


def state(code):
    status, _, body = curl("/estado?c=%s&t=%d" % (code, int(time.time() * 1000)))
    assert status == 200, (status, body)
    return json.loads(body)


def accepts():
    with socket.create_connection(("127.0.0.1", PORT), timeout=1):
        return True


def default_port_holder():
    """None while the port the program is given is free on this machine, else
    who holds it (it was free a moment ago, but something may have taken it)."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Connections of an earlier run still closing do not count: only a socket
    # that listens (or is bound) on the port keeps the program off it.
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("0.0.0.0", PORT))
        return None
    except OSError:
        got = run(["ss", "-Htanp", "sport = :%d" % PORT]).stdout
        return (got.decode(errors="replace") if isinstance(got, bytes) else str(got)).strip() or "unknown"
    finally:
        probe.close()


def program_files():
    """The program's files in the prefix: "config", "code" and "log"."""
    appdata = [d for d in glob.glob(os.environ["WINEPREFIX"] + "/drive_c/users/*/AppData/Roaming")
               if "/Public/" not in d]
    if not appdata:
        raise RuntimeError("no application-data folder in the prefix")
    folder = os.path.join(appdata[0], "OstrelDareda")
    os.makedirs(folder, exist_ok=True)
    return dict(config=os.path.join(folder, "config.json"), code=os.path.join(folder, "remote-code.txt"),
                        log=os.path.join(folder, "debug.log"))


def fresh_start_files(files):
    """One channel projecting monitor 0 on monitor 1; no code, no log."""
    for f in (files["code"], files["log"]):
        if os.path.exists(f):
            os.remove(f)
    with open(files["config"], "w") as f:
        f.write('{"channels": [{"captureMonitor": 0, "outputMonitor": 1}]}')


def start_program(exe_dir, on_line, env=None):
    """OstrelDareda.exe under Wine in a process group of its own; each line
    of its standard error goes to on_line, from a reader thread."""
    prog = subprocess.Popen(["wine", "OstrelDareda.exe"], cwd=exe_dir, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True, env=env)

    def read():
        for line in prog.stderr:
            on_line(line.decode(errors="replace").rstrip("\n"))
    threading.Thread(target=read, daemon=True).start()
    return prog


def show_panel_from_the_tray(log):
    """Waits for the program's start, clicks its tray icon; the control
    window and its client rectangle."""
    wait_for("the program's start in its log",
             lambda: os.path.exists(log) and "Projection target adicionado" in open(log, errors="replace").read(), 40)
    tray = wait_for("the tray", lambda: find_window("Wine System Tray"), 10)
    for _ in range(3):  # a click during start-up may be lost
        # The newest icon is the last; programs that ended by force before
        # may have left theirs in front of it.
        for x, y in reversed(tray_icons(tray)):
            click(x, y)
            try:
                control = wait_for("the panel", lambda: find_window("Ostrel Dareda 2"), 3)
                return control, geometry(control)
            except AssertionError:
                pass
    raise AssertionError("a click on the tray icon did not show the panel")


def tray_icons(tray):
    """The screen centres of the icons in Wine's tray window, from the left:
    runs of columns that are not the window's background."""
    rect = geometry(tray)
    pic = Picture(rect, os.path.join(SCRATCH, "tray.png"))
    bg = pic.at(pic.width - 1, 0)
    busy = [any(not near(pic.at(x, y), bg, 8) for y in range(pic.height)) for x in range(pic.width)]
    icons, start = [], None
    for x, b in enumerate(busy + [False]):
        if b and start is None:
            start = x
        if not b and start is not None:
            icons.append((rect[0] + (start + x) // 2, rect[1] + pic.height // 2))
            start = None
    return icons or [(rect[0] + 10, rect[1] + rect[3] // 2)]


def open_pairing_dialog(rect, code_file):
    """The panel's gear, then the settings popup's remote button; the pairing
    code once the server accepts."""
    park = (rect[0] + 20, rect[1] + rect[3] - 20)  # over nothing that reacts to the pointer
    run(["xdotool", "mousemove", str(park[0]), str(park[1])])
    gear = wait_for("the gear drawn", lambda: gear_centre(Picture(rect, os.path.join(SCRATCH, "panel.png"))), 10)
    time.sleep(0.5)
    before = Picture(rect, os.path.join(SCRATCH, "panel.png"))
    click(rect[0] + gear[0], rect[1] + gear[1])
    time.sleep(0.3)
    run(["xdotool", "mousemove", str(park[0]), str(park[1])])
    gear_box = (gear[0] - 20, gear[1] - 20, gear[0] + 20, gear[1] + 20)
    seen = []

    def popup_box():
        now = Picture(rect, os.path.join(SCRATCH, "popup.png"))
        box = changed_box(before, now, gear_box)
        seen.append(box)
        if box is None or box[2] - box[0] < 250 or box[3] - box[1] < 150 or len(seen) < 2 or seen[-2] != box:
            return None  # no popup yet, or one still being laid out
        return now, box
    now, box = wait_for("the settings popup", popup_box, 6)
    button = wide_button_centre(now, box)
    assert button, "no remote button in the popup at %r" % (box,)
    click(rect[0] + button[0], rect[1] + button[1])
    code = wait_for("the pairing code file", lambda: open(code_file).read() if os.path.exists(code_file) else None, 8)
    assert re.fullmatch(r"[1-9][0-9]{5}", code), repr(code)
    wait_for("the server accepts", accepts, 8)
    return code


def quit_from_the_tray_menu(prog):
    """The tray menu's last entry, "Sair"; the program's exit status."""
    icon = tray_icons(find_window("Wine System Tray"))[-1]
    for _ in range(3):
        click(icon[0], icon[1], button=3)
        time.sleep(0.8)
        run(["xdotool", "key", "Up", "Return"])
        try:
            return prog.wait(timeout=10)
        except subprocess.TimeoutExpired:
            run(["xdotool", "key", "Escape"])
    return prog.poll()


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.stop = False

    def run(self, name, fn, needed=False):
        """needed: the checks after it make no sense without it."""
        if self.stop:
            print("  skip %s" % name)
            self.failed += 1
            return
        t = time.monotonic()
        try:
            fn()
            self.passed += 1
            print("  ok   %-52s %.1fs" % (name, time.monotonic() - t))
        except Exception as e:  # one failed check must not hide the others
            self.failed += 1
            print("  FAIL %-52s %s" % (name, e))
            self.stop = needed


def saved_points(config):
    with open(config, encoding="utf-8") as f:
        doc = json.load(f)
    ch = doc["channels"][0]
    return ch.get("corners", []), ch.get("showGrid", False)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe_dir, results = sys.argv[1], sys.argv[2]
    os.makedirs(results, exist_ok=True)
    for tool in TOOLS:
        if run(["sh", "-c", "command -v " + tool]).returncode != 0:
            print("SKIP: %s missing (tools/setup installs it)" % tool)
            return 77
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        print("SKIP: run under tools/with-wine --two-monitors")
        return 77
    try:
        files = program_files()
    except RuntimeError as e:
        print("FAIL: %s" % e)
        return 1
    config = files["config"]
    log = files["log"]
    holder = default_port_holder()
    if holder:
        print("FAIL: port %d is taken by another program, so the program's requests would reach it: %s"
              % (PORT, holder))
        return 1
    fresh_start_files(files)

    c = Checks()
    crash_lines = []
    prog = PROGRAM[0] = start_program(exe_dir, crash_lines.append)
    ctx = {}
    try:
        def panel_from_the_tray():
            ctx["control"], ctx["rect"] = show_panel_from_the_tray(files["log"])

        def dialog_from_the_settings_popup():
            ctx["code"] = open_pairing_dialog(ctx["rect"], files["code"])

        def qr_in_the_dialog_reads_back():
            time.sleep(1.5)  # the dialog centres itself in its first frames
            pic = Picture(ctx["rect"], os.path.join(results, "remote_dialog.png"))
            got = run(["zbarimg", "-q", "--raw", pic.path]).stdout.decode().strip()
            m = re.fullmatch(r"http://([0-9.]+):%d/#code=([0-9]{6})" % PORT, got)
            assert m, "zbarimg read %r" % got
            assert m.group(2) == ctx["code"], (got, ctx["code"])
            # A second decoder reads the same picture.
            import numpy
            import zxingcpp
            gray = run(["convert", pic.path, "-colorspace", "gray", "-depth", "8", "gray:-"]).stdout
            found = zxingcpp.read_barcodes(numpy.frombuffer(gray, dtype=numpy.uint8).reshape(pic.height, pic.width))
            assert [f.text for f in found] == [got], "zxing-cpp read %r" % [f.text for f in found]
            own = run(["hostname", "-I"]).stdout.decode().split() + ["127.0.0.1"]
            assert m.group(1) in own, "%s is not an address of this machine (%s)" % (m.group(1), own)

        def public_routes_without_a_code():
            want = {"/": ("text/html; charset=utf-8", True, "<title>Ostrel Remote</title>"),
                    "/manifest.webmanifest": ("application/manifest+json", False, '"Ostrel Remote"'),
                    "/sw.js": ("application/javascript", True, "caches")}
            for route, (ctype, no_store, part) in want.items():
                status, headers, body = curl(route)
                assert status == 200, (route, status)
                assert headers.get("content-type") == ctype, (route, headers)
                assert (headers.get("cache-control") == "no-store") == no_store, (route, headers)
                assert headers.get("connection") == "close", (route, headers)
                assert part in body, (route, body[:200])
            status, _, body = curl("/")
            assert re.search(r"pagina de [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}", body), \
                "no build stamp in the page"

        def coded_routes_refuse_without_the_code():
            for target in ("/estado", "/diag", "/estado?t=1", "/cmd"):
                status, headers, body = curl(target)
                assert (status, body) == (403, "codigo"), (target, status, body)
                assert headers.get("cache-control") == "no-store", (target, headers)

        def state_document_with_the_code():
            status, headers, body = curl("/estado?t=5&c=" + ctx["code"])
            assert status == 200 and headers.get("content-type") == "application/json", (status, headers)
            s = json.loads(body)
            keys = ["nome", "motivo", "alvo", "alvos", "sub", "subs", "pontos", "ponto", "x", "y", "curva", "gradil",
                    "undo", "modoBlend", "blendLigado", "surroundIdx", "canaisTotal", "canaisVisiveis", "viewports",
                    "alvoBlend"]
            assert list(s) == keys, list(s)
            assert s["nome"] == "Ostrel Dareda" and s["motivo"] == "", s
            assert len(s["alvos"]) == 1 and s["pontos"] == 4 and s["canaisTotal"] == 1, s
            assert re.search(r'"x":-?[0-9]+\.[0-9]{5},', body), body

        def commands_move_a_point_into_the_file():
            code = ctx["code"]
            assert post(code, '{"acao":"sel","grosso":false,"i":2}')[0] == 200
            start = wait_for("the point selected", lambda: (lambda s: s["ponto"] == 2 and s)(state(code)), 5)
            for body in ('{"acao":"mover","grosso":true,"x":1,"y":0}', '{"acao":"mover","grosso":true,"x":1,"y":0}',
                         '{"acao":"mover","grosso":false,"x":0,"y":-1}'):
                status, _, reply = post(code, body)
                assert (status, reply) == (200, '{"ok":1}'), (status, reply)
            want = (start["x"] + 2 * COARSE, start["y"] - FINE)
            moved = wait_for("the move in the state", lambda: (lambda s: s["ponto"] == 2 and abs(s["x"] - want[0]) < 1e-4
                                                                and abs(s["y"] - want[1]) < 1e-4 and s)(state(code)), 5)
            assert moved["undo"] is True, moved
            # A move waits for the next save; the grid switch saves at once.
            assert post(code, '{"acao":"gradil","grosso":false}')[0] == 200

            def saved():
                corners, grid = saved_points(config)
                return grid and abs(corners[2]["x"] - want[0]) < 1e-4 and abs(corners[2]["y"] - want[1]) < 1e-4
            wait_for("the moved point and the grid in the settings file", saved, 5)

        def refused_commands_are_not_reported_as_done():
            code = ctx["code"]
            for body in ('{"i":3}', '{"acao":"pos","grosso":false,"x":nan,"y":0}'):
                status, _, reply = post(code, body)
                assert status == 400 and '"ok":0' in reply, (body, status, reply)
            assert curl("/cmd?c=" + code)[0] == 404, "a GET of /cmd"

        def a_silent_peer_does_not_hold_the_server():
            silent = socket.create_connection(("127.0.0.1", PORT), timeout=5)
            try:
                time.sleep(0.2)  # accepted before curl's connection
                t = time.monotonic()
                status, _, _ = curl("/sw.js")
                took = time.monotonic() - t
                assert status == 200, status
                assert took < 3.5, "the next request waited %.1f s" % took
                silent.settimeout(4)
                assert silent.recv(100) == b"", "the silent peer got a reply"
            finally:
                silent.close()

        def web_app_moves_points_from_chromium():
            run_browser(ctx, config, results)

        def dialog_shows_the_phone():
            # The page has just polled; the dialog shows the phone for 5 s.
            time.sleep(0.5)
            Picture(ctx["rect"], os.path.join(results, "remote_dialog_phone.png"))

        def wrong_codes_then_too_many_requests():
            code = ctx["code"]
            wrong = "111111" if code != "111111" else "222222"
            for i in range(5):
                status, _, body = curl("/estado?c=" + wrong)
                assert (status, body) == (403, "codigo"), (i, status, body)
            status, _, body = curl("/estado?c=" + code)
            assert (status, body) == (429, "tentativas demais"), (status, body)
            assert curl("/")[0] == 200, "the page is refused too"

        def sair_ends_the_program():
            status = quit_from_the_tray_menu(prog)
            assert status == 0, "exit status %r" % status
            try:
                accepts()
                raise AssertionError("the port still accepts after the end")
            except OSError:
                pass

        def code_never_in_the_log():
            text = open(log, errors="replace").read()
            assert text, "empty log"
            assert ctx["code"] not in text, "the pairing code is in the log"
            assert "#code=" not in text, "a pairing address is in the log"

        c.run("the tray icon shows the panel", panel_from_the_tray, needed=True)
        c.run("gear, then the popup's button opens the dialog", dialog_from_the_settings_popup, needed=True)
        c.run("the dialog's QR code reads back the address", qr_in_the_dialog_reads_back)
        c.run("public routes without a code", public_routes_without_a_code)
        c.run("coded routes refuse without the code", coded_routes_refuse_without_the_code)
        c.run("the state document with the code", state_document_with_the_code)
        c.run("commands move a point into the settings file", commands_move_a_point_into_the_file)
        c.run("refused commands answer an error", refused_commands_are_not_reported_as_done)
        c.run("a silent peer does not hold the next request", a_silent_peer_does_not_hold_the_server)
        c.run("chromium's web app moves points into the file", web_app_moves_points_from_chromium)
        c.run("the dialog after the phone's polls", dialog_shows_the_phone)
        c.run("wrong codes, then 429", wrong_codes_then_too_many_requests)
        c.run("the tray menu's Sair ends the program", sair_ends_the_program)
        c.stop = False
        c.run("the pairing code is not in the log", code_never_in_the_log)
    finally:
        if prog.poll() is None:
            os.killpg(prog.pid, signal.SIGKILL)
            prog.wait(timeout=10)
    crashes = [line for line in crash_lines if "wine: Unhandled" in line]
    if crashes:
        print("FAIL: the program crashed: %s" % crashes[0])
        c.failed += 1
    with open(os.path.join(results, NAME + ".xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="%d" failures="%d" disabled="0" '
                'errors="0" name="%s">\n</testsuites>\n' % (c.passed + c.failed, c.failed, NAME))
    print("%s: %d passed, %d failed" % (NAME, c.passed, c.failed))
    return 0 if c.failed == 0 else 1


def run_browser(ctx, config, results):
    """The web app as the program serves it, in headless chromium with a
    phone's screen; the pad and buttons pressed, the moves read back from the
    settings file once the page's grid button saved it."""
    code = ctx["code"]
    work = tempfile.mkdtemp(prefix="ostrel-remote-e2e.")
    d = None
    try:
        wd_port = browser.free_port()
        proc = subprocess.Popen([browser.CHROMEDRIVER, "--port=%d" % wd_port, "--log-level=OFF"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        browser.DRIVER.append(proc)
        d = browser.WebDriver(wd_port)
        browser.wait_for("chromedriver answers", lambda: d.call("GET", "/status", timeout=2).get("ready"), 15)
        d.start(os.path.join(work, "profile"))
        d.s("POST", "/timeouts", {"script": 8000, "pageLoad": 15000})
        d.cdp("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 2,
                                                     "mobile": True})
        d.go(BASE + "/#code=" + code)
        text = browser.text
        browser.wait_for("the program's state in the page",
                         lambda: text(d, "#st") == "Ostrel Dareda  \u00b7  4 pontos  \u00b7  ponto 3", 8)
        assert d.js("return localStorage.getItem('zqcode');") == code, "code not kept by the page"
        names = d.js("return Array.from(document.querySelectorAll('#pts button')).map(b => b.textContent);")
        assert names == ["P1", "P2", "P3", "P4"], names

        _, grid0 = saved_points(config)

        def shows_point(i):
            return d.js("return document.querySelector('#pts').children[arguments[0]].classList.contains('on');", i)
        d.click("#pts button:nth-child(2)")
        browser.wait_for("P2 selected", lambda: shows_point(1), 3)
        start = browser.wait_for("P2 selected in the program", lambda: (lambda s: s["ponto"] == 1 and s)(state(code)), 3)
        x0, y0 = start["x"], start["y"]
        d.click("#pad button[data-d='u']")
        d.click("#pad button[data-d='u']")
        d.click("#passo")
        assert text(d, "#passo") == "GROSSO"
        d.click("#pad button[data-d='l']")
        want = (x0 - COARSE, y0 + 2 * FINE)
        browser.wait_for("the page shows the moved point",
                         lambda: abs(float(d.js("return nx.value;")) - want[0]) < 1e-3 and
                         abs(float(d.js("return ny.value;")) - want[1]) < 1e-3, 4)
        d.click("#passo")
        d.click("#bgrid")

        def saved():
            corners, grid = saved_points(config)
            return grid != grid0 and abs(corners[1]["x"] - want[0]) < 1e-4 and abs(corners[1]["y"] - want[1]) < 1e-4
        browser.wait_for("the page's moves in the settings file", saved, 5)
        browser.wait_for("the grid button lit", lambda: d.js("return bgrid.classList.contains('on');") == (not grid0), 3)
        d.js("window.scrollTo(0, 0);")
        time.sleep(0.3)
        d.screenshot(os.path.join(results, "remote_phone.png"))
    finally:
        if d:
            d.quit()
        browser.end_driver()
        shutil.rmtree(work, ignore_errors=True)


def out_of_time():
    print("FAIL: %s ran past %d s" % (NAME, TOTAL_SECONDS))
    sys.stdout.flush()
    browser.end_driver()
    if PROGRAM[0] and PROGRAM[0].poll() is None:
        os.killpg(PROGRAM[0].pid, signal.SIGKILL)
    os._exit(1)


if __name__ == "__main__":
    timer = threading.Timer(TOTAL_SECONDS, out_of_time)
    timer.daemon = True
    timer.start()
    sys.exit(main())
