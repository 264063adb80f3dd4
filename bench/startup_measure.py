"""Measures start-up time and idle memory of the program (called by startup.sh)."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

READY = b"page loaded: kx4800://localhost/projects"


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except OSError:
            pass
    return found


def tree(pid):
    pids = [pid]
    for child in children(pid):
        pids += tree(child)
    return pids


def memory_kib(pid):
    """RSS, PSS and private (clean + dirty) memory in KiB."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":"):
                values[parts[0][:-1]] = int(parts[1])
    return values.get("Rss", 0), values.get("Pss", 0), values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)


def start(app, home):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", MORVANTA_KX4800_LOG_LEVEL="debug")
    began = time.monotonic()
    process = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    line = b""
    seen = b""
    deadline = began + 30
    while READY not in line:
        line = process.stdout.readline()
        seen += line
        if not line or time.monotonic() > deadline:
            process.kill()
            code = process.wait()
            raise SystemExit(f"the program did not show the projects page (exit {code}):\n{seen.decode(errors='replace')}")
    return process, (time.monotonic() - began) * 1000


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def main():
    app = sys.argv[1]
    runs = int(os.environ.get("RUNS", "7"))
    times = []
    memory = None
    for run in range(runs + 1):  # the first run only warms the caches
        home = tempfile.mkdtemp(prefix="kx4800-bench-")
        try:
            process, ready_ms = start(app, home)
            if run > 0:
                times.append(ready_ms)
            if run == runs:
                time.sleep(3)  # idle
                core = memory_kib(process.pid)
                whole = [0, 0, 0]
                for pid in tree(process.pid):
                    try:
                        for i, value in enumerate(memory_kib(pid)):
                            whole[i] += value
                    except OSError:
                        pass
                memory = (core, whole, len(tree(process.pid)))
            stop(process)
        finally:
            shutil.rmtree(home, ignore_errors=True)

    size = os.path.getsize(app)
    stripped_path = tempfile.mktemp(prefix="kx4800-bench-strip-")
    subprocess.run(["strip", "-o", stripped_path, app], check=True)
    stripped = os.path.getsize(stripped_path)
    os.unlink(stripped_path)

    core, whole, processes = memory
    mib = lambda kib: f"{kib / 1024:.1f} MiB"
    print(f"start -> projects page ready: median {statistics.median(times):.0f} ms "
          f"(min {min(times):.0f}, max {max(times):.0f}, {len(times)} warm runs)")
    print(f"idle core process: RSS {mib(core[0])}, PSS {mib(core[1])}, private {mib(core[2])}")
    print(f"idle process tree ({processes} processes): RSS {mib(whole[0])}, PSS {mib(whole[1])}, "
          f"private {mib(whole[2])}")
    print(f"binary size: {size / 1e6:.2f} MB as built, {stripped / 1e6:.2f} MB stripped")


main()
