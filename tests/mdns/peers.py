"""Line-driven child processes for the namespace cases and the benchmark."""
import json
import queue
import re
import subprocess
import threading
import time


class Child:
    def __init__(self, name, argv):
        self.name = name
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def expect(self, pattern, timeout=30.0):
        """The first line from now on that matches `pattern`; earlier lines are kept in `seen`."""
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern)
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.lines.get(timeout=max(left, 0.01))
            except queue.Empty:
                line = ""
            if line is None:
                raise AssertionError(f"{self.name} ended while waiting for {pattern!r}")
            if line:
                self.seen.append(line)
                if regex.search(line):
                    return line
            if time.monotonic() >= deadline:
                raise AssertionError(f"{self.name}: no line matching {pattern!r} within {timeout}s; "
                                     f"last lines: {self.seen[-8:]}")

    def drain(self, duration):
        """Every line that arrives within `duration` seconds."""
        got = []
        deadline = time.monotonic() + duration
        while (left := deadline - time.monotonic()) > 0:
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
            got.append(line)
        return got

    def stop(self):
        """Closes standard input and returns the exit status."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        return self.proc.wait()


def event_list(line):
    """The unit list printed with an EVENT line of the discovery driver."""
    parts = line.split(" ", 4)
    assert parts[0] == "EVENT" and parts[1] == "kx4800-devices-updated" and parts[2] == "null", line
    return int(parts[3]), json.loads(parts[4])


def in_netns(ns, *argv):
    return ["ip", "netns", "exec", ns, *argv]
