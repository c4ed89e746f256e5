#!/usr/bin/env python3
"""A provider for the tests on 127.0.0.1: answers each request from DIR/script.json
and records what it received in DIR/request.json.

The script: {"generation": 1, "status": 200, "writes": ["text", ...], "hold": false,
"small_buffer": false}. Each write is
sent and flushed on its own (texts are bytes as Latin-1 code points); with "hold"
the connection then stays open until the client closes it. The record: method, path,
headers (lower-case names), body (Latin-1), "generation", the script's, and "sent",
the bytes written before the client went away, and "finished" once the exchange is
over. Only the latest request writes the record, so an exchange that ends late never
replaces a newer one's record. Listens on the port given after DIR.
"""
import http.server
import json
import os
import socket
import sys
import threading

DIR = sys.argv[1]

# Handler threads of two requests can overlap: a client that has read what it wanted
# goes on to its next request while the last one's thread still writes its record.
record_lock = threading.Lock()
latest_request = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_one(self):
        global latest_request
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with open(os.path.join(DIR, "script.json")) as f:
            script = json.load(f)
        with record_lock:
            latest_request += 1
            self.request_number = latest_request
        record = {
            "generation": script.get("generation", 0),
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("latin-1"),
            "sent": 0,
        }
        self.write_record(record)
        if script.get("small_buffer"):
            # So that what counts as sent is close to what the client took.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        self.send_response(script.get("status", 200))
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        try:
            for write in script.get("writes", []):
                data = write.encode("latin-1")
                self.wfile.write(data)
                self.wfile.flush()
                record["sent"] += len(data)
            if script.get("hold"):
                # Until the client closes: a read then sees the end.
                self.connection.recv(1)
        except OSError:
            pass
        record["finished"] = True
        self.write_record(record)
        self.close_connection = True

    do_GET = handle_one
    do_POST = handle_one

    def write_record(self, record):
        path = os.path.join(DIR, "request.json")
        with record_lock:
            if self.request_number != latest_request:
                return
            with open(path + ".tmp", "w") as f:
                json.dump(record, f)
            os.replace(path + ".tmp", path)


# Port 0 lets the system choose, so servers of test programs running side by side
# never meet on one port; the port taken is written to "port" once it listens.
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), Handler)
with open(os.path.join(DIR, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.replace(os.path.join(DIR, "port.tmp"), os.path.join(DIR, "port"))
server.serve_forever()
