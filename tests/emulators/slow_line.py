"""One way of a slow link, shared by the relays (slow-relay.py on a pseudo-terminal, tcp-relay.py
between two sockets): every byte is due DELAY after it was sent; at a rate, the line carries at
most that many bytes a second in small pieces; with a hold, at most that many bytes wait for the
line, and the sender is not read meanwhile, the way a serial line pushes back on a program.
Without a hold what waits is held without bound, as sshd holds what it read of a terminal."""

import collections
import time


class Line:
    def __init__(self, delay_s, rate=None, hold=None):
        self.delay_s = delay_s
        self.rate = rate
        self.hold = hold
        self.waiting = collections.deque()  # (due, bytes)
        self.held = 0
        self.free_at = 0.0
        self.piece = max(1, rate // 50) if rate else None
        # How far behind the line ran: the most bytes that ever waited, and at each send, the time
        # since the line began and how long its last byte waits (delay included).
        self.started = time.monotonic()
        self.most_held = 0
        self.waits = []

    def room(self):
        """How many bytes the sender may give now: None for any number, 0 for none."""
        return None if self.hold is None else max(0, self.hold - self.held)

    def send(self, data):
        now = time.monotonic()
        due = now + self.delay_s
        self.held += len(data)
        self.most_held = max(self.most_held, self.held)
        if not self.rate:
            self.waiting.append((due, data))
            return
        for start in range(0, len(data), self.piece):
            chunk = data[start:start + self.piece]
            self.free_at = max(due, self.free_at) + len(chunk) / self.rate
            self.waiting.append((self.free_at, chunk))
        self.waits.append((round(now - self.started, 3), round(self.free_at - now, 3)))

    def due(self):
        """The bytes whose time has come, in order."""
        now = time.monotonic()
        out = []
        while self.waiting and self.waiting[0][0] <= now:
            chunk = self.waiting.popleft()[1]
            self.held -= len(chunk)
            out.append(chunk)
        return b"".join(out)

    def next_due(self):
        return self.waiting[0][0] if self.waiting else None

    def empty(self):
        return not self.waiting
