#!/usr/bin/env python3
"""A loopback HTTP/1.0 server for the transfer tests and benchmarks.

Serves the files of the directory given as its argument with Python's own
http.server, answers POST by echoing the body, prints the port it listens on
(127.0.0.1, chosen by the system) and ends when its standard input closes.
"""
import http.server
import os
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    os.chdir(sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()  # the test closed its end: stop
    server.shutdown()


main()
