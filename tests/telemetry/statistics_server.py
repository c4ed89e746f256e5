#!/usr/bin/env python3
"""A statistics server for tests, on 127.0.0.1.

Usage: statistics_server.py PORT_FILE LOG_FILE [ANSWER ...]

Writes its port to PORT_FILE once it listens, and one JSON line per POST to LOG_FILE
({"path", "type", "body"}). The n-th request gets the n-th ANSWER: a status number, or
"hang" to never answer; after the last one (or with none) every request gets 204.
"""
import http.server
import json
import os
import sys
import threading

port_file, log_file, answers = sys.argv[1], sys.argv[2], sys.argv[3:]
lock = threading.Lock()
count = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global count
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with lock:
            answer = answers[count] if count < len(answers) else "204"
            count += 1
            with open(log_file, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "type": self.headers.get("Content-Type"),
                                      "body": body.decode("utf-8")}) + "\n")
        if answer == "hang":
            threading.Event().wait()
        self.send_response(int(answer))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
temporary = port_file + ".part"
with open(temporary, "w", encoding="utf-8") as out:
    out.write(str(server.server_address[1]))
os.replace(temporary, port_file)
server.serve_forever()
