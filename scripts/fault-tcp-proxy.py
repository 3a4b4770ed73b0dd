#!/usr/bin/env python3
"""A loopback TCP proxy in front of a real server (sshd, vsftpd) that stalls or cuts the connection on
request, or delays it like a distant line, for the fault tests and the benchmarks of the publishing
code. Standard library only (Linux, Python 3.10 or later: os.splice).

  fault-tcp-proxy.py TARGET_PORT [delay MS]   (listens on a free port, printed on the first line)

Commands come on stdin, one a line, and hold for the connections opened after them:
  stall-after N   once N bytes went from the client to the server, nothing more is forwarded either
                  way (the sockets stay open) until the client leaves
  cut-after N     once N bytes went from the client to the server, both sides are closed
  delay MS        every byte arrives MS milliseconds after it was sent, each way (a round trip of
                  twice that), in order and without a bandwidth limit; with 0, as fast as a direct
                  connection (upload_bench checks that)
  pass            forward everything (the default)
"""

import collections
import fcntl
import os
import select
import socket
import sys
import threading
import time

FAULT = ["pass", 0]
PIPE_SIZE = 1 << 20


def no_delay(*ends):
    """Each piece goes out as it is handed on: Nagle's wait for the peer's (delayed) acknowledgement
    would add up to 40 ms per small write of its own, a stall of the proxy's making."""
    for end in ends:
        try:
            end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass


# How long the relay keeps polling after the last byte it moved before it sleeps in poll(): waking
# a sleeping thread costs tens of microseconds per hop here, more than the hop itself, and a round
# trip through the proxy pays it twice.
SPIN_SECONDS = 0.002


class Way:
    """One direction of an undelayed connection: the source spliced into a pipe, the pipe into the
    sink, neither call waiting."""

    FLAGS = os.SPLICE_F_NONBLOCK | os.SPLICE_F_MOVE

    def __init__(self, source, sink):
        self.source, self.sink = source, sink
        self.read_end, self.write_end = os.pipe()
        try:
            self.room = fcntl.fcntl(self.write_end, fcntl.F_SETPIPE_SZ, PIPE_SIZE)
        except OSError:
            self.room = fcntl.fcntl(self.write_end, fcntl.F_GETPIPE_SZ)
        self.held = 0  # bytes in the pipe
        self.ended = False  # the source sent its last byte (or failed)
        self.shut = False  # and the sink was told so

    def move(self):
        """Moves what it can without waiting; whether anything moved."""
        moved = False
        if not self.ended and self.held < self.room:
            try:
                count = os.splice(self.source.fileno(), self.write_end, self.room - self.held, flags=Way.FLAGS)
                if count:
                    self.held += count
                    moved = True
                else:
                    self.ended = True
            except BlockingIOError:
                pass
            except OSError:
                self.ended = True
        if self.held:
            try:
                count = os.splice(self.read_end, self.sink.fileno(), self.held, flags=Way.FLAGS)
                self.held -= count
                moved = moved or count > 0
            except BlockingIOError:
                pass
            except OSError:
                # The far end is gone: what is left for it is dropped.
                self.held, self.ended = 0, True
        if self.ended and not self.held and not self.shut:
            # The end of the stream follows its last byte.
            self.shut = True
            try:
                self.sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        return moved

    def wants(self, masks):
        if not self.ended and self.held < self.room:
            masks[self.source.fileno()] |= select.POLLIN
        if self.held:
            masks[self.sink.fileno()] |= select.POLLOUT

    def close(self):
        os.close(self.read_end)
        os.close(self.write_end)


class Relay:
    """Carries every undelayed connection, both ways, in one thread: polled while traffic flows,
    asleep in poll() once it stops. One thread for all of them, because threads that poll side by
    side would wait on each other for the interpreter's lock, which costs more than the wake-ups."""

    def __init__(self):
        self.lock = threading.Lock()
        self.incoming = []
        self.wake_read, self.wake_write = os.pipe()
        os.set_blocking(self.wake_read, False)
        os.set_blocking(self.wake_write, False)
        threading.Thread(target=self.run, daemon=True).start()

    def add(self, client, server):
        client.setblocking(False)
        server.setblocking(False)
        with self.lock:
            self.incoming.append((client, server))
        try:
            os.write(self.wake_write, b"+")
        except BlockingIOError:
            pass  # a wake-up is already waiting

    def run(self):
        connections = []  # [client, server, way up, way down]
        last = time.monotonic()
        while True:
            with self.lock:
                for client, server in self.incoming:
                    connections.append((client, server, Way(client, server), Way(server, client)))
                self.incoming.clear()
            moved = False
            for connection in list(connections):
                client, server, up, down = connection
                moved = up.move() | down.move() or moved
                if up.shut and down.shut:
                    connections.remove(connection)
                    up.close()
                    down.close()
                    client.close()
                    server.close()
            now = time.monotonic()
            if moved:
                last = now
            elif now - last > SPIN_SECONDS:
                masks = collections.defaultdict(int)
                masks[self.wake_read] = select.POLLIN
                for _, _, up, down in connections:
                    up.wants(masks)
                    down.wants(masks)
                poller = select.poll()
                for descriptor, mask in masks.items():
                    poller.register(descriptor, mask)
                poller.poll()
                try:
                    os.read(self.wake_read, 4096)
                except BlockingIOError:
                    pass
                last = time.monotonic()


RELAY = []


def delayed_pump(source, sink, delay):
    """Reads as fast as the sender writes and hands each piece on once it is `delay` seconds old.

    Each piece carries the time it arrived; the sending side waits only for the oldest piece still
    held and then sends, in one write, every piece that is due by then, so the line's latency is
    the delay alone and never a wait per piece."""
    pending = collections.deque()
    ready = threading.Condition()
    ended = [False]

    def send():
        try:
            while True:
                with ready:
                    while not pending and not ended[0]:
                        ready.wait()
                    if not pending:
                        break
                    wait = pending[0][0] - time.monotonic()
                    if wait > 0:
                        # Woken early only by the end of the stream: pieces that come meanwhile
                        # are due later than this one.
                        ready.wait(wait)
                        continue
                    now = time.monotonic()
                    due = []
                    while pending and pending[0][0] <= now:
                        due.append(pending.popleft()[1])
                sink.sendall(b"".join(due))
        except OSError:
            pass
        # The end of the stream arrives as late as its last byte.
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    try:
        while True:
            data = source.recv(1 << 20)
            if not data:
                break
            with ready:
                pending.append((time.monotonic() + delay, data))
                if len(pending) == 1:
                    ready.notify()
    except OSError:
        pass
    with ready:
        ended[0] = True
        ready.notify()
    sender.join()


def pump(source, sink, limit, on_limit, counted):
    try:
        while True:
            data = source.recv(1 << 20)
            if not data:
                break
            if counted and limit[0] is not None:
                room = limit[0] - limit[1]
                if len(data) >= room:
                    if room > 0:
                        sink.sendall(data[:room])
                    limit[1] = limit[0]
                    on_limit()
                    return
                limit[1] += len(data)
            if limit[2]:
                return
            sink.sendall(data)
    except OSError:
        pass
    finally:
        if not limit[2]:
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


def serve(client, target_port):
    try:
        server = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    no_delay(client, server)
    kind, count = FAULT
    if kind == "delay" and count <= 0:
        if not RELAY:
            RELAY.append(Relay())
        RELAY[0].add(client, server)
        return
    if kind == "delay":
        for source, sink in ((client, server), (server, client)):
            threading.Thread(target=delayed_pump, args=(source, sink, count / 1000.0), daemon=True).start()
        return
    # [limit, bytes so far, stalled]
    state = [None if kind == "pass" else count, 0, False]

    def reached():
        if kind == "stall-after":
            state[2] = True  # both pumps stop forwarding; the sockets stay open
            hold(client)
        else:
            for end in (client, server):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                    end.close()
                except OSError:
                    pass

    def hold(end):
        # Swallows what the client still sends until it leaves, forwarding nothing.
        try:
            while end.recv(65536):
                pass
        except OSError:
            pass
        for other in (client, server):
            try:
                other.close()
            except OSError:
                pass

    threading.Thread(target=pump, args=(client, server, state, reached, True), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, state, reached, False), daemon=True).start()


def commands():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        FAULT[0] = words[0]
        FAULT[1] = int(words[1]) if len(words) > 1 else 0
        print("ok", flush=True)


def main():
    target_port = int(sys.argv[1])
    if len(sys.argv) > 3 and sys.argv[2] == "delay":
        FAULT[0], FAULT[1] = "delay", int(sys.argv[3])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    threading.Thread(target=commands, daemon=True).start()
    while True:
        client, _ = listener.accept()
        serve(client, target_port)


if __name__ == "__main__":
    main()
