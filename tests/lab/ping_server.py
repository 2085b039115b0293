#!/usr/bin/env python3
"""A healthchecks-style ping server for the tests, on a loopback address.

    ping_server.py ANSWER PORT_FILE RECORD_FOLDER [ADDRESS]

Listens on ADDRESS (127.0.0.1 by default) at a port of the system's
choosing, written to PORT_FILE once it listens. Every request it receives
becomes a file of RECORD_FOLDER, numbered from 1 in the order they came
(001, 002, ...), written whole before it answers: its first line
"METHOD PATH", then the body. ANSWER is the HTTP status it answers with (200,
500, ...), or "none": it reads the request and never answers, so the
client's own time limit ends the request.
"""

import http.server
import os
import sys
import threading


def main():
    answer, port_file, record_folder = sys.argv[1:4]
    address = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
    lock = threading.Lock()
    received = [0]
    never = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def record(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            with lock:
                received[0] += 1
                name = os.path.join(record_folder, f"{received[0]:03d}")
                with open(name + ".partial", "wb") as record:
                    record.write(f"{self.command} {self.path}\n".encode() + body)
                os.rename(name + ".partial", name)
            if answer == "none":
                never.wait()
                return
            status = int(answer)
            self.send_response(status)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"OK")

        do_GET = record
        do_POST = record
        do_HEAD = record

        def log_message(self, *arguments):
            pass

    server = http.server.ThreadingHTTPServer((address, 0), Handler)
    server.daemon_threads = True
    temporary = port_file + ".partial"
    with open(temporary, "w", encoding="ascii") as port:
        port.write(f"{server.server_address[1]}\n")
    os.rename(temporary, port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
