#!/usr/bin/python3
"""A slow TCP link on the loopback: takes connections on 127.0.0.1 and carries each to TARGET_PORT
on 127.0.0.1, both ways at most BYTES_PER_S, every byte DELAY_MS late, holding without bound what
waits for the line (slow_line.Line), as the buffers of a long path do.

    tcp-relay.py BYTES_PER_S DELAY_MS TARGET_PORT PORT_FILE [REPORT_FILE]

Writes the port it listens on to PORT_FILE once it listens; runs until it is ended (SIGTERM).
At the end REPORT_FILE tells how far behind the way from the target ran, for each connection in
order, as a line of JSON: "most_held" bytes, and "waits", [seconds since the connection opened,
seconds the last byte sent then waits] for every send."""

import json
import os
import select
import signal
import socket
import sys
import time

from slow_line import Line


def listen(port_file):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    partial = port_file + ".partial"
    with open(partial, "w") as file:
        file.write(f"{server.getsockname()[1]}\n")
    os.replace(partial, port_file)
    return server


class Way:
    """What one socket sends, on its way to the socket on the other side."""

    def __init__(self, target, line):
        self.target = target
        self.line = line
        self.ended = False  # the sender closed: the rest still goes out at the line's pace
        self.done = False  # and all of it went out

    def deliver(self):
        data = self.line.due()
        try:
            if data:
                self.target.sendall(data)
            if self.ended and self.line.empty() and not self.done:
                self.done = True
                self.target.shutdown(socket.SHUT_WR)
        except OSError:
            self.done = True


def main(arguments):
    if len(arguments) not in (4, 5):
        sys.exit("usage: tcp-relay.py BYTES_PER_S DELAY_MS TARGET_PORT PORT_FILE [REPORT_FILE]")
    rate, delay, target_port = int(arguments[0]), int(arguments[1]) / 1000.0, int(arguments[2])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server = listen(arguments[3])
    ways = {}  # by the socket that sends
    pairs = {}  # each socket's partner
    from_target = []  # the lines from the target, for the report
    try:
        carry(server, ways, pairs, from_target, rate, delay, target_port)
    finally:
        if len(arguments) == 5:
            with open(arguments[4], "w") as file:
                for line in from_target:
                    file.write(json.dumps(dict(most_held=line.most_held, waits=line.waits)) + "\n")


def carry(server, ways, pairs, from_target, rate, delay, target_port):
    while True:
        for way in ways.values():
            way.deliver()
        for source in [source for source, way in ways.items() if way.done and ways[pairs[source]].done]:
            ways.pop(source)
            source.close()
        due = [way.line.next_due() for way in ways.values() if not way.line.empty()]
        timeout = max(0.0, min(due) - time.monotonic()) if due else None
        sources = [server] + [source for source, way in ways.items() if not way.ended]
        readable, _, _ = select.select(sources, [], [], timeout)
        for source in readable:
            if source is server:
                client, _ = server.accept()
                upstream = socket.create_connection(("127.0.0.1", target_port))
                ways[client], ways[upstream] = Way(upstream, Line(delay, rate)), Way(client, Line(delay, rate))
                from_target.append(ways[upstream].line)
                pairs[client], pairs[upstream] = upstream, client
                continue
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            if data:
                ways[source].line.send(data)
            else:
                ways[source].ended = True


if __name__ == "__main__":
    main(sys.argv[1:])
