#!/usr/bin/env python3
"""A local HTTPS stand-in for the maker's service, for the tests only.

Serves the files of ROOT on 127.0.0.1 over TLS. Beside a file NAME:
  NAME.status    reply with that status code (the file's body still follows)
  NAME.delay     wait that many seconds before replying
  NAME.nolength  send no Content-Length (the body ends when the connection closes)
  NAME.redirect  answer with the status of NAME.status (302 without it) and that
                 text as the Location, for a GET and a POST alike
  NAME.trickle   send the body one byte every that many seconds
--status and --delay set the same for every file. A POST is stored under
ROOT/posted/ (NNNN.json, one per request, numbered, with NNNN.meta beside it:
the path, the User-Agent and the Content-Type, a line each) and answered with the status of
the path's .status file or --status. A missing file is a 404 with an HTML body.

  service_standin.py --root DIR --cert PEM --key PEM --port-file FILE [--status N] [--delay S]
"""
import argparse
import http.server
import os
import ssl
import threading
import time
import urllib.parse

ARGS = None
POST_LOCK = threading.Lock()


def sidecar(path, suffix):
    try:
        with open(path + suffix, encoding="ascii") as f:
            return f.read().strip()
    except OSError:
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def local_path(self):
        rel = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
        root = os.path.realpath(ARGS.root)
        full = os.path.realpath(os.path.join(root, rel))
        if full != root and not full.startswith(root + os.sep):
            return None
        return full

    def reply(self, status, body, length=True, location=None, trickle=0.0):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if location:
            self.send_header("Location", location)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if not trickle:
            self.wfile.write(body)
            return
        for i in range(len(body)):
            self.wfile.write(body[i:i + 1])
            self.wfile.flush()
            time.sleep(trickle)

    def redirect(self, path):
        location = sidecar(path, ".redirect") if path else None
        if location is None:
            return False
        self.reply(int(sidecar(path, ".status") or 302), b"", location=location)
        return True

    def settings(self, path):
        status = ARGS.status
        delay = ARGS.delay
        if path:
            status = int(sidecar(path, ".status") or status)
            delay = float(sidecar(path, ".delay") or delay)
        return status, delay

    def do_GET(self):
        path = self.local_path()
        status, delay = self.settings(path)
        if delay:
            time.sleep(delay)
        if self.redirect(path):
            return
        if not path or not os.path.isfile(path):
            self.reply(404, b"<html><body><h1>404 Not Found</h1></body></html>")
            return
        with open(path, "rb") as f:
            body = f.read()
        self.reply(status, body, sidecar(path, ".nolength") is None,
                   trickle=float(sidecar(path, ".trickle") or 0))

    def do_POST(self):
        path = self.local_path()
        status, delay = self.settings(path)
        size = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(size)
        if delay:
            time.sleep(delay)
        if self.redirect(path):
            return
        folder = os.path.join(ARGS.root, "posted")
        with POST_LOCK:
            os.makedirs(folder, exist_ok=True)
            n = len([f for f in os.listdir(folder) if f.endswith(".json")])
            with open(os.path.join(folder, "%04d.json" % n), "wb") as f:
                f.write(body)
            # Written after the body, so that a reader that sees it finds both.
            with open(os.path.join(folder, "%04d.meta" % n), "w", encoding="utf-8") as f:
                f.write("%s\n%s\n%s\n" % (urllib.parse.urlsplit(self.path).path,
                                          self.headers.get("User-Agent", ""),
                                          self.headers.get("Content-Type", "")))
        self.reply(status, b"")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hung up early is not the stand-in's concern


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--status", type=int, default=200)
    p.add_argument("--delay", type=float, default=0.0)
    ARGS = p.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(ARGS.cert, ARGS.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = ARGS.port_file + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, ARGS.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
