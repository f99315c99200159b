#!/usr/bin/env python3
"""The phone web app in a real browser.

Serves the app's files (written by web_app_dump) and a scripted stand-in of
the program's routes ("/estado", "/cmd") on 127.0.0.1, and of the calibration
program's camera routes on a free port of 127.0.0.1 (the page is served with
it in place of 7424), then drives headless chromium
through chromedriver's WebDriver protocol (standard library only). Everything
stays on 127.0.0.1, and every wait is bounded.

Usage: web_app_test.py WEB_APP_DUMP OUT_FOLDER
Leaves the screenshots page.png, page-end.png, camera.png and login.png in
OUT_FOLDER. Exit status 0
when every check passed.
"""
import base64
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

CODE = "482913"
STAMP = "Dec 26 2026 12:00:00"
CAL_PORT = 7424  # the calibration program's port, as the page asks for it
REPEAT_MS = 70    # the arrow's repeat, as the page sends it
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
TOTAL_SECONDS = 75
START = time.monotonic()
JPEG = base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQ"
    "YEpRUk//wAALCAAwAEABAREA/8QAFgABAQEAAAAAAAAAAAAAAAAAAAUG/8QAFhAAAwAAAAAAAAAAAAAAAAAAABNh/9oACAEBAAA/AMumBMCYEwJg"
    "TAmBMKCYEwJgTAmBMCYEwoJgTAmBMCYEwJgTCgmBMCYEwJgTAmBMKCYEwJgTAmBMCYEwoJgTAmBMCYEwJgTD/9k=")

# Straight to 127.0.0.1, whatever proxy the environment names.
LOCAL = urllib.request.build_opener(urllib.request.ProxyHandler({}))
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
DRIVER = []  # the chromedriver process, whose process group holds the browser too


def end_driver():
    for proc in DRIVER:
        try:
            os.killpg(proc.pid, 9)
        except OSError:
            pass
        proc.wait(timeout=5)
    DRIVER.clear()


def state_doc(**changes):
    doc = {
        "nome": "Ostrel Dareda", "motivo": "", "alvo": 1,
        "alvos": ["Blending", "Canal 1", "Canal <i>2</i>"],
        "sub": 0, "subs": ["Canal", "Janela 1"],
        "pontos": 5, "ponto": 1, "x": 0.25, "y": -0.5, "curva": 0.125,
        "gradil": False, "undo": True,
    }
    doc.update(changes)
    return doc


class Peer:
    """What the stand-in servers answer, and what they were asked."""

    def __init__(self):
        self.lock = threading.Lock()
        self.code = CODE
        self.state = state_doc()
        self.cmd_status = 200
        self.polls = []       # codes of the "/estado" requests
        self.cmds = []        # (content type, body) of the "/cmd" requests
        self.cmd_times = []   # when each of them came, in monotonic seconds
        # When set, each "/estado" request waits here for a verdict: "fail"
        # drops its connection without a reply, anything else answers it.
        self.poll_gate = None
        self.gated = 0        # "/estado" requests that reached the gate
        self.refused_cmds = 0  # "/cmd" requests with a wrong code
        self.cam_state = {"cam": True, "camok": True, "camq": 80, "camaviso": "<b>tags</b>", "camnit": 42}
        self.cam_pics = []    # queries of the "/cam.jpg" requests


class Quiet(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, ctype, body, no_store=True):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.send_header("Access-Control-Allow-Origin", "*")
        if no_store:
            self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def split(self):
        parts = urlsplit(self.path)
        return parts.path, parse_qs(parts.query)


def program_handler(files, peer):
    class Program(Quiet):
        def coded(self, query):
            with peer.lock:
                ok = query.get("c", [""])[0] == peer.code
            if not ok:
                self.reply(403, "text/plain", "codigo")
            return ok

        def do_GET(self):
            route, query = self.split()
            if route in files:
                ctype, no_store, body = files[route]
                self.reply(200, ctype, body, no_store)
                return
            if route == "/estado":
                with peer.lock:
                    peer.polls.append(query.get("c", [""])[0])
                    gate = peer.poll_gate
                    if gate:
                        peer.gated += 1
                if gate and gate.get(timeout=20) == "fail":
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if self.coded(query):
                    with peer.lock:
                        body = json.dumps(peer.state, separators=(",", ":"))
                    self.reply(200, "application/json", body)
                return
            self.reply(404, "text/plain", "nao encontrado", False)

        def do_POST(self):
            route, query = self.split()
            body = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0)).decode()
            if route != "/cmd":
                self.reply(404, "text/plain", "nao encontrado", False)
                return
            if not self.coded(query):
                with peer.lock:
                    peer.refused_cmds += 1
                return
            with peer.lock:
                peer.cmds.append((self.headers.get("Content-Type", ""), body))
                peer.cmd_times.append(time.monotonic())
                status = peer.cmd_status
                try:  # the curve follows its commands, as in the program
                    sent = json.loads(body)
                    if status == 200 and sent.get("acao") == "curva":
                        peer.state["curva"] = sent["v"]
                except ValueError:
                    pass
            if status == 200:
                self.reply(200, "application/json", '{"ok":1}')
            else:
                self.reply(status, "application/json", '{"ok":0,"erro":"fila cheia"}')
    return Program


def calibrator_handler(peer):
    class Calibrator(Quiet):
        def do_GET(self):
            route, query = self.split()
            if query.get("c", [""])[0] != CODE:
                self.reply(403, "text/plain", "codigo")
            elif route == "/estado":
                with peer.lock:
                    body = json.dumps(peer.cam_state)
                self.reply(200, "application/json", body)
            elif route == "/cam.jpg":
                with peer.lock:
                    peer.cam_pics.append(query)
                self.reply(200, "image/jpeg", JPEG)
            else:
                self.reply(404, "text/plain", "nao encontrado")
    return Calibrator


def serve(port, handler, tries=1):
    for attempt in range(tries):
        try:
            server = ThreadingHTTPServer(("127.0.0.1", port), handler)
            break
        except OSError:
            if attempt + 1 == tries:
                raise
            time.sleep(0.5)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    return server


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.sid = None

    def call(self, method, path, body=None, timeout=20):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with LOCAL.open(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError("%s %s: %s" % (method, path, e.read()[:400].decode(errors="replace")))

    def s(self, method, path, body=None):
        return self.call(method, "/session/%s%s" % (self.sid, path), body)

    def start(self, profile):
        args = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=390,844", "--force-device-scale-factor=2", "--user-data-dir=" + profile,
                "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--disable-sync",
                "--disable-background-networking", "--disable-component-update", "--disable-default-apps",
                "--no-pings", "--disable-features=Translate,OptimizationHints,MediaRouter",
                # Nothing leaves the machine: every name but 127.0.0.1 is unknown, and
                # anything not on the loopback goes to a proxy that does not exist.
                "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                "--proxy-server=http://127.0.0.1:9"]
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": {
            "binary": CHROMIUM, "args": args}}}}
        self.sid = self.call("POST", "/session", caps, timeout=40)["sessionId"]

    def quit(self):
        if self.sid:
            try:
                self.call("DELETE", "/session/" + self.sid, timeout=10)
            except Exception:
                pass

    def cdp(self, cmd, params):
        return self.s("POST", "/goog/cdp/execute", {"cmd": cmd, "params": params})

    def touch(self, css, ms):
        """A finger on the element's middle for ms milliseconds."""
        r = self.js("var b = document.querySelector(arguments[0]).getBoundingClientRect();"
                    "return [b.left + b.width / 2, b.top + b.height / 2];", css)
        point = [{"x": r[0], "y": r[1]}]
        self.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
        time.sleep(ms / 1000.0)
        self.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def go(self, url):
        self.s("POST", "/url", {"url": url})

    def js(self, script, *args):
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def js_async(self, script, *args):
        return self.s("POST", "/execute/async", {"script": script, "args": list(args)})

    def el(self, css):
        return self.s("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def click(self, css):
        self.s("POST", "/element/%s/click" % self.el(css), {})

    def type(self, css, text):
        self.s("POST", "/element/%s/value" % self.el(css), {"text": text})

    def hold(self, css, ms):
        origin = {ELEMENT: self.el(css)}
        self.s("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": origin, "x": 0, "y": 0},
                        {"type": "pointerDown", "button": 0}, {"type": "pause", "duration": ms},
                        {"type": "pointerUp", "button": 0}]}]})

    def rest_pointer_off_the_pad(self):
        self.s("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": "viewport", "x": 2, "y": 2}]}]})
        self.s("DELETE", "/actions")

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.s("GET", "/screenshot")))


def wait_for(what, cond, seconds=5.0, pause=0.05, passing=(RuntimeError, OSError)):
    """cond's first true value within seconds; the errors in passing count as not yet."""
    end = time.monotonic() + seconds
    last = None
    while time.monotonic() < end:
        try:
            last = cond()
            if last:
                return last
        except passing:
            pass
        time.sleep(pause)
    raise AssertionError("%s (last: %r)" % (what, last))


def text(d, css):
    return d.js("var e=document.querySelector(arguments[0]); return e ? e.textContent : null;", css)


def fine_step(d):
    """The step back on FINO, wherever a check that failed before left it."""
    if text(d, "#passo") != "FINO":
        d.click("#passo")


def visible(d, css):
    return d.js("var e=document.querySelector(arguments[0]); return !!e && e.offsetParent !== null;", css)


class Checks:
    def __init__(self):
        self.failed = 0

    def run(self, name, fn):
        t = time.monotonic()
        try:
            fn()
            print("  ok   %-44s %.1fs" % (name, time.monotonic() - t))
        except Exception as e:  # a failed check must not hide the others
            self.failed += 1
            print("  FAIL %-44s %s" % (name, e))


def commands_after(peer, mark, settle=0.3):
    time.sleep(settle)
    with peer.lock:
        return [json.loads(b) for _, b in peer.cmds[mark:]]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    dump, out = sys.argv[1], sys.argv[2]
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            print("missing %s (Debian packages chromium and chromium-driver)" % tool)
            return 1
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="ostrel-webapp.")
    d = None
    servers = []
    try:
        subprocess.run([dump, work, STAMP], check=True, timeout=20)
        files = {}
        with open(os.path.join(work, "routes.tsv")) as f:
            for line in f:
                route, ctype, no_store, name = line.rstrip("\n").split("\t")
                with open(os.path.join(work, name), "rb") as g:
                    files[route] = (ctype, no_store == "1", g.read())

        # The calibration stand-in takes a free port of its own, so that the
        # checks pass beside a running calibration program: the page is
        # served with that port in place of the one it names.
        ctype, no_store, html = files["/"]
        for asks in (b'location.port === "%d"' % CAL_PORT, b'":%d"' % CAL_PORT):
            if asks not in html:
                print("FAIL: the page does not ask the calibration program on port %d (%s)" % (CAL_PORT, asks))
                return 1
        cal_port = free_port()
        files["/"] = (ctype, no_store, html.replace(str(CAL_PORT).encode(), str(cal_port).encode()))
        peer = Peer()
        port = free_port()
        program = serve(port, program_handler(files, peer))
        servers.append(program)
        servers.append(serve(cal_port, calibrator_handler(peer)))

        wd_port = free_port()
        driver_proc = subprocess.Popen([CHROMEDRIVER, "--port=%d" % wd_port, "--log-level=OFF"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        DRIVER.append(driver_proc)
        d = WebDriver(wd_port)
        wait_for("chromedriver answers", lambda: d.call("GET", "/status", timeout=2).get("ready"), 15)
        d.start(os.path.join(work, "profile"))
        d.s("POST", "/timeouts", {"script": 8000, "pageLoad": 15000})
        # A phone's screen: 390 x 844 CSS pixels at twice the density, with touch.
        d.cdp("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 2,
                                                     "mobile": True})
        d.cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        page = "http://127.0.0.1:%d/" % port
        c = Checks()

        def loads_with_code():
            d.go(page + "#code=" + CODE)
            wait_for("state shown", lambda: text(d, "#st") == "Ostrel Dareda  \u00b7  5 pontos  \u00b7  ponto 2")
            assert visible(d, "#app") and not visible(d, "#login"), "app not shown"
            assert d.js("return localStorage.getItem('zqcode');") == CODE, "code not stored"
            assert text(d, "footer") == "pagina de " + STAMP, text(d, "footer")
            assert d.js("return document.title;") == "Ostrel Remote"
            names = d.js("return Array.from(document.querySelectorAll('#alvo button')).map(b => b.textContent);")
            assert names == ["Blending", "Canal 1", "Canal <i>2</i>"], names
            assert d.js("return document.querySelectorAll('#alvo i').length;") == 0, "a target name became markup"
            assert d.js("return document.querySelector('#alvo').children[1].classList.contains('on');")
            pts = d.js("return Array.from(document.querySelectorAll('#pts button')).map(b => b.textContent + (b.classList.contains('on') ? '*' : ''));")
            assert pts == ["P1", "P2*", "P3", "P4", "P5"], pts
            assert d.js("return [nx.value, ny.value, nc.value, curva.value];") == ["0.250", "-0.500", "0.125", "125"]
            assert d.js("return [bdel.disabled, bundo.disabled, bgrid.classList.contains('on')];") == [False, False, False]

        def polls_every_400ms():
            with peer.lock:
                n0 = len(peer.polls)
            time.sleep(1.3)
            with peer.lock:
                got = peer.polls[n0:]
            assert 2 <= len(got) <= 5, "%d polls in 1.3 s" % len(got)
            assert all(p == CODE for p in got), got

        def buttons_post_commands():
            with peer.lock:
                mark = len(peer.cmds)
            d.click("#pad button[data-d='u']")
            got = commands_after(peer, mark)
            assert got and all(g == {"acao": "mover", "grosso": False, "x": 0, "y": 1} for g in got), got
            with peer.lock:
                raw = peer.cmds[mark]
            assert raw[1] == '{"acao":"mover","grosso":false,"x":0,"y":1}', raw
            assert raw[0].startswith("application/json"), raw
            d.click("#passo")
            assert text(d, "#passo") == "GROSSO"
            cases = [
                ("#pad button[data-d='l']", {"acao": "mover", "grosso": True, "x": -1, "y": 0}),
                ("#pad button[data-d='r']", {"acao": "mover", "grosso": True, "x": 1, "y": 0}),
                ("#pad button[data-d='d']", {"acao": "mover", "grosso": True, "x": 0, "y": -1}),
                ("#pts button:nth-child(4)", {"acao": "sel", "grosso": True, "i": 3}),
                ("#alvo button:nth-child(3)", {"acao": "alvo", "grosso": True, "i": 2}),
                ("#sub button:nth-child(2)", {"acao": "sub", "grosso": True, "i": 1}),
                ("#bnovo", {"acao": "novo", "grosso": True}),
                ("#bdel", {"acao": "apagar", "grosso": True}),
                ("#bundo", {"acao": "undo", "grosso": True}),
                ("#bgrid", {"acao": "gradil", "grosso": True}),
            ]
            for css, want in cases:
                with peer.lock:
                    mark = len(peer.cmds)
                d.click(css)
                got = commands_after(peer, mark, 0.15)
                assert got and got[0] == want and all(g == want for g in got), "%s sent %r" % (css, got)
            # The curve buttons step from the value on show, which a poll may have
            # just set back to the peer's (it applies no command): read it in the
            # same script that clicks, so that no poll lands in between.
            for css, step in (("#cp", 0.01), ("#cm", -0.01)):
                with peer.lock:
                    mark = len(peer.cmds)
                shown = d.js("var v = parseFloat(nc.value); document.querySelector(arguments[0]).click(); return v;", css)
                got = commands_after(peer, mark, 0.15)
                want = {"acao": "curva", "grosso": True, "v": round(shown + step, 3)}
                assert got == [want], "%s sent %r with %r shown" % (css, got, shown)
            d.click("#passo")
            assert text(d, "#passo") == "FINO"
            with peer.lock:
                mark = len(peer.cmds)
            d.js("nx.focus(); nx.value = '0.75'; nx.dispatchEvent(new Event('change')); nx.blur();")
            got = commands_after(peer, mark, 0.15)
            assert got == [{"acao": "pos", "grosso": False, "x": 0.75, "y": -0.5}], got

        def holding_an_arrow_repeats():
            fine_step(d)
            with peer.lock:
                mark = len(peer.cmds)
            d.hold("#pad button[data-d='r']", 1000)
            got = commands_after(peer, mark, 0.4)
            with peer.lock:
                times = peer.cmd_times[mark:]
            assert 12 <= len(got) <= 17, "%d moves in one second" % len(got)
            assert all(g == {"acao": "mover", "grosso": False, "x": 1, "y": 0} for g in got), got[:3]
            gaps = sorted((b - a) * 1000 for a, b in zip(times, times[1:]))
            median = gaps[len(gaps) // 2]
            assert REPEAT_MS * 0.85 <= median <= REPEAT_MS * 1.2, "repeats %.0f ms apart (median), not %d" % (
                median, REPEAT_MS)

        def no_contact_after_the_fourth_failed_poll():
            message = "Sem contato com o Ostrel. A rede pode separar os aparelhos."
            gate = queue.Queue()
            with peer.lock:
                peer.gated = 0
                peer.poll_gate = gate
            try:
                for failed in range(5):
                    # A poll waits at the gate: the ones before it have all
                    # been taken by the page.
                    wait_for("poll %d at the gate" % (failed + 1), lambda: peer.gated > failed, 5)
                    shown = text(d, "#st") == message
                    if failed < 4:
                        assert not shown, "no-contact message after %d failed polls" % failed
                        gate.put("fail")
                    else:
                        assert shown and d.js("return st.className;") == "err", \
                            "after four failed polls the status line reads %r" % text(d, "#st")
                        gate.put("answer")
            finally:
                with peer.lock:
                    peer.poll_gate = None
                for _ in range(3):
                    gate.put("answer")
            wait_for("status after the answered poll", lambda: "pontos" in text(d, "#st"), 5)

        def arrow_held_across_a_disconnect():
            # The program restarts with a new code while a finger holds an
            # arrow: the login must stop the repeat, or each repeat spends one
            # of the address's few wrong codes. (A finger's touch end comes only
            # when it lifts, hidden button or not.)
            fine_step(d)
            # A phone has no mouse: the desktop's pointer must not rest on an
            # arrow, whose leaving (as the app hides) would end the repeat.
            d.rest_pointer_off_the_pad()
            with peer.lock:
                refused0 = peer.refused_cmds
            holder = threading.Thread(target=d.touch, args=("#pad button[data-d='u']", 1500))
            holder.start()
            time.sleep(0.3)
            with peer.lock:
                peer.code = "000002"
            holder.join(10)
            wait_for("login shown", lambda: visible(d, "#login"))
            time.sleep(0.3)
            with peer.lock:
                refused = peer.refused_cmds - refused0
                peer.code = CODE
            d.js("cod.value = '';")
            d.type("#cod", CODE + "\ue007")
            wait_for("app again", lambda: visible(d, "#app") and not visible(d, "#login"))
            assert refused <= 3, "%d moves with the old code after the disconnect" % refused

        def touch_on_an_arrow():
            fine_step(d)
            with peer.lock:
                mark = len(peer.cmds)
            d.touch("#pad button[data-d='u']", 500)
            got = commands_after(peer, mark, 0.4)
            assert 4 <= len(got) <= 10, "%d moves in half a second" % len(got)
            assert all(g == {"acao": "mover", "grosso": False, "x": 0, "y": 1} for g in got), got[:3]
            assert d.js("return document.querySelectorAll('button.press').length;") == 0, "pressed look stays"

        def edited_field_survives_poll():
            d.js("nx.focus(); nx.value = '0.7';")
            with peer.lock:
                n0 = len(peer.polls)
            wait_for("a poll", lambda: len(peer.polls) > n0 + 1, 3)
            time.sleep(0.1)
            assert d.js("return nx.value;") == "0.7", d.js("return nx.value;")
            d.js("nx.blur();")

        def refused_command_shows_error():
            with peer.lock:
                peer.cmd_status = 503
            d.click("#bnovo")
            wait_for("error shown", lambda: d.js("return st.className;") == "err")
            assert text(d, "#st") == "O Ostrel nao aceitou o comando (erro 503).", text(d, "#st")
            time.sleep(0.9)  # polls in between must not hide it at once
            assert d.js("return st.className;") == "err", "error gone after a poll"
            with peer.lock:
                peer.cmd_status = 200
            wait_for("normal status again", lambda: "pontos" in text(d, "#st"), 4)

        def reason_and_four_points():
            with peer.lock:
                peer.state = state_doc(pontos=4, ponto=0)
            wait_for("four points", lambda: d.js("return pts.children.length;") == 4)
            assert d.js("return bdel.disabled;") is True, "APAGAR enabled with 4 points"
            motivo = "Nenhum canal ativo para mapear no momento."
            with peer.lock:
                peer.state = state_doc(motivo=motivo, alvos=[], subs=[], pontos=0, ponto=0, undo=False)
            wait_for("reason shown", lambda: text(d, "#st") == motivo)
            assert d.js("return [st.className, pad.style.opacity, pts.children.length, alvo.hidden, sub.hidden];") == \
                ["err", "0.3", 0, True, True]
            with peer.lock:
                peer.state = state_doc()
            wait_for("back to normal", lambda: d.js("return pad.style.opacity;") == "1")

        def camera_view():
            wait_for("camera button", lambda: visible(d, "#bcam"), 4)
            d.click("#bcam")
            assert visible(d, "#cam") and not visible(d, "#app")
            assert text(d, "#camst") == "<b>tags</b>", text(d, "#camst")
            assert d.js("return camst.childElementCount;") == 0, "camaviso became markup"
            assert d.js("return camst.className;") == "ok"
            assert text(d, "#camnitxt") == "NITIDEZ 42% \u2014 gire o foco ate o numero parar de subir", text(d, "#camnitxt")
            assert d.js("return camnit.style.width;") == "42%"
            wait_for("pictures load", lambda: d.js("return camimg.complete && camimg.naturalWidth;") == 64, 3)
            with peer.lock:
                peer.cam_state = {"cam": True, "camok": True, "camq": 60, "camnit": 130}
            wait_for("mid banner", lambda: text(d, "#camst") == "DA PRA MELHORAR \u2014 60%", 3)
            assert d.js("return [camst.className, camnit.style.width];") == ["mid", "100%"]
            d.screenshot(os.path.join(out, "camera.png"))
            # a picture is asked for every 350 ms; a busy machine may take longer
            def picture_count():
                with peer.lock:
                    return len(peer.cam_pics)
            wait_for("three pictures", lambda: picture_count() >= 3, 5)
            with peer.lock:
                peer.cam_state = {"cam": True, "camok": False}
                pics = list(peer.cam_pics)
            wait_for("no-picture banner", lambda: text(d, "#camst") == "ABRA A ETAPA CAMERA NO OSTREL CALIBRATION", 3)
            assert d.js("return [camimg.style.opacity, camnitxt.textContent];") == ["0.25", "sem imagem"]
            assert len(pics) >= 3, "%d pictures" % len(pics)
            assert all(p["c"] == [CODE] for p in pics)
            stamps = [p["t"][0] for p in pics]
            assert len(set(stamps)) == len(stamps) and all(s.isdigit() for s in stamps), stamps
            d.click("#bcamsai")
            assert visible(d, "#app") and not visible(d, "#cam")
            assert d.js("return camimg.hasAttribute('src');") is False
            with peer.lock:
                peer.cam_state = {"cam": False}
            wait_for("camera button hidden", lambda: not visible(d, "#bcam"), 3)

        def manifest_and_worker():
            got = d.js_async("""var done = arguments[arguments.length - 1];
                fetch('/manifest.webmanifest').then(r => r.json().then(j => [r.headers.get('content-type'), j]))
                  .then(m => navigator.serviceWorker.ready.then(reg =>
                     caches.keys().then(k => caches.open('zq-' + arguments[0]).then(c => c.match('/')).then(hit =>
                       done([m, reg.active && reg.active.scriptURL, k, !!hit])))))
                  .catch(e => done(String(e)));""", STAMP)
            assert isinstance(got, list), got
            (mtype, manifest), script, keys, cached = got
            assert mtype == "application/manifest+json", mtype
            assert manifest["name"] == "Ostrel Remote" and manifest["display"] == "standalone", manifest
            assert script == page + "sw.js", script
            assert keys == ["zq-" + STAMP] and cached, (keys, cached)
            with LOCAL.open(page + "sw.js", timeout=5) as r:
                assert r.headers["Content-Type"] == "application/javascript"
                assert ("zq-" + STAMP).encode() in r.read()

        def stored_code_is_used():
            with peer.lock:
                n0 = len(peer.polls)
            d.go(page)
            wait_for("state shown", lambda: "pontos" in (text(d, "#st") or ""))
            with peer.lock:
                assert peer.polls[n0:] and all(p == CODE for p in peer.polls[n0:]), peer.polls[n0:]
            assert d.js("return navigator.serviceWorker.controller !== null;"), "worker does not control the page"

        def refused_code_and_login():
            with peer.lock:
                peer.code = "000001"
            wait_for("login shown", lambda: visible(d, "#login"))
            assert text(d, "#lerr") == "C\u00f3digo recusado pelo Ostrel.", text(d, "#lerr")
            assert not visible(d, "#app") and text(d, "#st") == ""
            d.type("#cod", "12")
            d.click("#bok")
            assert text(d, "#lerr") == "Digite os 6 numeros."
            d.screenshot(os.path.join(out, "login.png"))
            with peer.lock:
                peer.code = CODE
            d.js("cod.value = '';")
            d.type("#cod", CODE + "\ue007")
            wait_for("app again", lambda: visible(d, "#app") and not visible(d, "#login"))

        def screenshot():
            d.js("window.scrollTo(0, 0);")
            time.sleep(0.2)
            assert d.js("return [innerWidth, innerHeight];") == [390, 844]
            d.screenshot(os.path.join(out, "page.png"))
            d.js("window.scrollTo(0, document.body.scrollHeight);")
            time.sleep(0.2)
            d.screenshot(os.path.join(out, "page-end.png"))
            d.js("window.scrollTo(0, 0);")

        def offline_then_back():
            program.shutdown()
            program.server_close()
            d.go(page)  # the worker answers from its cache
            wait_for("page from the cache", lambda: text(d, "footer") == "pagina de " + STAMP)
            wait_for("no-contact message", lambda: text(d, "#st") ==
                     "Sem contato com o Ostrel. A rede pode separar os aparelhos.", 5)
            assert d.js("return st.className;") == "err"
            servers[0] = serve(port, program_handler(files, peer), tries=10)
            wait_for("recovered", lambda: "pontos" in text(d, "#st"), 5)

        c.run("loads with the code and shows the state", loads_with_code)
        c.run("polls the state every 400 ms", polls_every_400ms)
        c.run("buttons post their commands", buttons_post_commands)
        c.run("holding an arrow repeats every 70 ms", holding_an_arrow_repeats)
        c.run("no contact shows after the fourth failed poll", no_contact_after_the_fourth_failed_poll)
        c.run("the login stops an arrow held over a disconnect", arrow_held_across_a_disconnect)
        c.run("a finger on an arrow repeats until lifted", touch_on_an_arrow)
        c.run("a field being edited survives a poll", edited_field_survives_poll)
        c.run("a refused command shows an error", refused_command_shows_error)
        c.run("reason and four points", reason_and_four_points)
        c.run("camera view, camaviso as text", camera_view)
        c.run("manifest and worker with their types", manifest_and_worker)
        c.run("a later visit uses the stored code", stored_code_is_used)
        c.run("a refused code leads to the login", refused_code_and_login)
        c.run("screenshot", screenshot)
        c.run("offline from the cache, then back", offline_then_back)
        print("browser checks: %d failed, %.1f s" % (c.failed, time.monotonic() - START))
        return 0 if c.failed == 0 else 1
    finally:
        if d:
            d.quit()
        end_driver()
        for s in servers:
            try:
                s.shutdown()
                s.server_close()
            except Exception:
                pass
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    timer = threading.Timer(TOTAL_SECONDS, lambda: (print("FAIL: browser test ran past %d s" % TOTAL_SECONDS),
                                                    sys.stdout.flush(), end_driver(), os._exit(1)))
    timer.daemon = True
    timer.start()
    sys.exit(main())
