"""Measures start-up time and idle memory of the program (called by startup.sh).

Ready is the moment the projects page's frame runs: its first call to the core.
The phases before it come from the program's own log lines (UTC, milliseconds).
"""
import calendar
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PHASES = [
    ("window shown", b"[kx4800_shell] window shown"),
    ("index.html loaded", b"page loaded: kx4800://localhost/index.html"),
    ("projects page loaded", b"page loaded: kx4800://localhost/projects"),
    ("frame running", b"[kx4800_shell] call "),
]
READY = PHASES[-1][1]
TICKS = os.sysconf("SC_CLK_TCK")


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


def name_and_cpu_ms(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        head, tail = f.read().rsplit(b")", 1)
    fields = tail.split()
    return head.split(b"(", 1)[1].decode(), (int(fields[11]) + int(fields[12])) * 1000 / TICKS


def memory_kib(pid):
    """RSS, PSS and private (clean + dirty) memory in KiB."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":"):
                values[parts[0][:-1]] = int(parts[1])
    return values.get("Rss", 0), values.get("Pss", 0), values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)


def log_time(line):
    """Seconds since the epoch of a log line's UTC time stamp, or None."""
    try:
        stamp = time.strptime(line[:19].decode(), "%Y-%m-%d %H:%M:%S")
        return calendar.timegm(stamp) + int(line[20:23]) / 1000
    except (ValueError, UnicodeDecodeError):
        return None


def start(app, home):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", MORVANTA_KX4800_LOG_LEVEL="trace")
    began_wall = time.time()
    began = time.monotonic()
    process = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    phases = {}
    seen = b""
    deadline = began + 60
    while True:
        line = process.stdout.readline()
        seen += line
        if not line or time.monotonic() > deadline:
            process.kill()
            code = process.wait()
            raise SystemExit(f"the program did not show the projects page (exit {code}):\n{seen.decode(errors='replace')}")
        for name, marker in PHASES:
            stamp = log_time(line)
            if name not in phases and marker in line and stamp is not None:
                phases[name] = (stamp - began_wall) * 1000
        if READY in line:
            ready_ms = (time.monotonic() - began) * 1000
            cpu = {}
            for pid in tree(process.pid):
                try:
                    name, ms = name_and_cpu_ms(pid)
                    cpu[name] = cpu.get(name, 0) + ms
                except OSError:
                    pass
            return process, ready_ms, phases, cpu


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
    times, phase_times, cpu_times, loads = [], {}, {}, []
    memory = None
    # One home for every run, as a user's: the first run creates it and only warms the caches.
    home = tempfile.mkdtemp(prefix="kx4800-bench-")
    try:
        for run in range(runs + 1):
            loads.append(os.getloadavg()[0])
            process, ready_ms, phases, cpu = start(app, home)
            if run > 0:
                times.append(ready_ms)
                for name, ms in phases.items():
                    phase_times.setdefault(name, []).append(ms)
                for name, ms in cpu.items():
                    cpu_times.setdefault(name, []).append(ms)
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
    median = lambda values: f"{statistics.median(values):.0f}"
    print(f"start -> projects page ready (its frame runs): median {median(times)} ms "
          f"(min {min(times):.0f}, max {max(times):.0f}, {len(times)} warm runs, "
          f"load average {min(loads):.1f}-{max(loads):.1f})")
    print("  phases, median ms after start: "
          + ", ".join(f"{name} {median(phase_times[name])}" for name, _ in PHASES if name in phase_times))
    print("  CPU time until ready, median ms: "
          + ", ".join(f"{name} {median(values)}" for name, values in sorted(cpu_times.items())))
    print(f"idle core process: RSS {mib(core[0])}, PSS {mib(core[1])}, private {mib(core[2])}")
    print(f"idle process tree ({processes} processes): RSS {mib(whole[0])}, PSS {mib(whole[1])}, "
          f"private {mib(whole[2])}")
    print(f"binary size: {size / 1e6:.2f} MB as built, {stripped / 1e6:.2f} MB stripped")


main()
