#!/usr/bin/python3
"""Discovery against a python3-zeroconf announcer, in the namespace pair."""
import json
import os
import subprocess
import sys

from peers import Child, event_list, in_netns

unit_ns, app_ns, app_if, driver_path = sys.argv[1:5]
here = os.path.dirname(os.path.abspath(__file__))
TYPE = "_kx4800_server._tcp.local."
UNIT_V4, UNIT_V6 = "192.168.77.1", "fd00:77::1"

announcer = Child("announcer", in_netns(unit_ns, "/usr/bin/python3", os.path.join(here, "announcer.py")))
announcer.expect("^READY$")
sniffer = Child("sniffer", in_netns(unit_ns, "/usr/bin/python3", os.path.join(here, "query_sniffer.py")))
sniffer.expect("^READY$")
driver = Child("driver", in_netns(app_ns, driver_path))
driver.expect("^LOG info Started mDNS discovery$")


def next_query(timeout=30):
    """The next query of the app namespace (the unit's own probes are left out)."""
    while True:
        _, at, body = sniffer.expect("^QUERY ", timeout).split(" ", 2)
        query = json.loads(body)
        if query["from"][0] in ("192.168.77.2", "192.168.77.3"):
            return int(at) / 1e9, query


def announce(op, name, port=8080, addresses=(UNIT_V4, UNIT_V6)):
    announcer.send(json.dumps({"op": op, "name": name, "port": port, "addresses": list(addresses)}))
    announcer.expect(f"^DONE {op} {name}$", timeout=60)


def next_event(timeout=30):
    return event_list(driver.expect("^EVENT ", timeout))[1]


def case(title):
    print(f"--- {title}", flush=True)


case("browsing asks for the type (QM) and asks again no sooner than a second later")
first_at, query = next_query()
assert query["questions"] == [[TYPE, 12, False]] and query["from"][1] == 5353, query
second_at, query = next_query()
assert query["questions"] == [[TYPE, 12, False]], query
# Arrival stamps of the kernel: a loaded machine can only make the retry later.
assert second_at - first_at >= 0.9, second_at - first_at

case("resolve with IPv4 and IPv6, dropping 10.88.0.0/16 and fe80::/10")
announce("register", "kx-a", 8080, ["10.88.0.5", UNIT_V4, "fe80::1234", UNIT_V6])
driver.expect("^LOG info Service resolved: kx-a$")
assert next_event() == [{"ips": [UNIT_V4, UNIT_V6], "hostname": "kx-a", "port": 8080}]
driver.expect("^LOG info Added/updated KX4800 device: kx-a$")
# Further announcements of the same records change nothing and say nothing.
announcer.drain(1.0)
assert not [l for l in driver.drain(0.5) if "Added/updated" in l], driver.seen[-5:]

case("a unit with only filtered addresses is never listed")
announce("register", "kx-f", 8080, ["10.88.0.7", "fe80::7"])
lines = driver.drain(1.5)
assert not [l for l in lines if l.startswith("EVENT ") or "kx-f" in l], lines

case("a new port keeps the entry")
announce("update", "kx-a", 9090, [UNIT_V4, UNIT_V6])
assert next_event() == [{"ips": [UNIT_V4, UNIT_V6], "hostname": "kx-a", "port": 9090}]
driver.expect("^LOG info Added/updated KX4800 device: kx-a$")

case("a moved address is appended; the old one stays first")
announce("update", "kx-a", 9090, ["192.168.77.11", UNIT_V6])
driver.expect("^LOG info Added/updated KX4800 device: kx-a$")
_, listed = event_list([l for l in driver.seen if l.startswith("EVENT ")][-1])
assert listed == [{"ips": [UNIT_V4, UNIT_V6, "192.168.77.11"], "hostname": "kx-a", "port": 9090}], listed

case("three units sorted by bytes: KX-c, kx-a, kx-b")
announce("register", "kx-b")
announce("register", "KX-c")
driver.expect("^LOG info Added/updated KX4800 device: KX-c$")
driver.drain(0.5)
_, listed = event_list([l for l in driver.seen if l.startswith("EVENT ")][-1])
assert [d["hostname"] for d in listed] == ["KX-c", "kx-a", "kx-b"], listed

case("removal by goodbye")
announce("unregister", "kx-b")
driver.expect(f"^LOG info Service removed: {TYPE}, kx-b$")
driver.expect(r'^LOG info Current devices: \["KX-c", "kx-a", "kx-b"\]$')
assert [d["hostname"] for d in next_event()] == ["KX-c", "kx-a"]
driver.expect("^LOG info Removed KX4800 device: kx-b$")

case("removal of a name that is not listed sends nothing")
announce("unregister", "kx-f")
driver.expect(f"^LOG info Service removed: {TYPE}, kx-f$")
driver.expect(r'^LOG info Current devices: \["KX-c", "kx-a"\]$')
lines = driver.drain(1.0)
assert not [l for l in lines if l.startswith("EVENT ") or "Removed KX4800" in l], lines

case("a new address of the computer re-browses; an unchanged resolution still sends the event")
driver.drain(0.2)
sniffer.drain(0.3)  # queries from before the change
subprocess.run(["ip", "-n", app_ns, "addr", "add", "192.168.77.3/24", "dev", app_if], check=True)
driver.expect("^LOG info New network address detected: 192.168.77.3, re-querying mDNS services$", timeout=30)
# The new browse asks at once, naming the units it knows (known-answer suppression).
while True:
    _, query = next_query()
    known = sorted(alias for name, kind, alias in query["answers"] if kind == 12)
    if known:
        break
assert known == [f"KX-c.{TYPE}", f"kx-a.{TYPE}"], query
driver.expect("^LOG info Service resolved: (kx-a|KX-c)$", timeout=30)
event_list(driver.expect("^EVENT ", timeout=30))
assert not [l for l in driver.seen[-6:] if "Added/updated" in l], driver.seen[-6:]

case("cancellation stops all events")
driver.send("cancel")
driver.expect("^LOG info Stopped mDNS discovery$")
announce("register", "kx-d")
announce("update", "kx-a", 7070, [UNIT_V4])
lines = driver.drain(1.5)
assert not [l for l in lines if l.startswith("EVENT ") or "Service " in l], lines

status = driver.stop()
assert status == 0, f"driver exited with {status}"  # sanitizer reports end it otherwise
announcer.stop()
sniffer.proc.kill()
print("zeroconf cases passed", flush=True)
