#!/usr/bin/env python3
"""A release service for the update tests on 127.0.0.1: serves the files of DIR.

  /NAME          the file with its Content-Length
  /unsized/NAME  the file without a length, the connection closed at its end
  /status/CODE/… an empty answer with that status
  /hang/…        the headers and a first kilobyte, then nothing until the client goes

Writes the port it listens on to PORT_FILE once it listens.
Usage: release_server.py DIR PORT_FILE
"""
import http.server
import os
import sys
import time

DIR = sys.argv[1]
PORT_FILE = sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?")[0]
        if path.startswith("/status/"):
            self.send_response(int(path.split("/")[2]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path.startswith("/hang/"):
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"x" * 1024)
            self.wfile.flush()
            time.sleep(120)
            return
        unsized = path.startswith("/unsized/")
        name = path[len("/unsized/"):] if unsized else path[1:]
        full = os.path.join(DIR, os.path.basename(name))
        if not name or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(full, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if unsized:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for start in range(0, len(data), 65536):
            self.wfile.write(data[start:start + 65536])
        self.wfile.flush()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
