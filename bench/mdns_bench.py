#!/usr/bin/python3
"""Time from an announcer's first announcement to kx4800-devices-updated, next
to python3-zeroconf's ServiceBrowser in the same namespace pair and run."""
import json
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "mdns"))
from peers import Child, event_list, in_netns  # noqa: E402

unit_ns, app_ns, driver_path, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

announcer = Child("announcer", in_netns(unit_ns, "/usr/bin/python3",
                                        os.path.join(here, "..", "tests", "mdns", "announcer.py")))
announcer.expect("^READY$")
driver = Child("driver", in_netns(app_ns, driver_path))
driver.expect("^LOG info Started mDNS discovery$")
browser = Child("zeroconf browser", in_netns(app_ns, "/usr/bin/python3", os.path.join(here, "mdns_zeroconf_browser.py")))
browser.expect("^READY$")
driver.drain(1.5)  # let the first queries go out and settle

ours, theirs = [], []
for run in range(runs):
    name = f"bench-{run}"
    announcer.send(json.dumps({"op": "register", "name": name, "port": 8080,
                               "addresses": ["192.168.77.1", "fd00:77::1"]}))
    sent = int(announcer.expect(f"^ANNOUNCED {name} ", timeout=15).split()[2])
    while True:
        at, listed = event_list(driver.expect("^EVENT ", timeout=10))
        if any(d["hostname"] == name for d in listed):
            break
    seen = int(browser.expect(f"^RESOLVED {name} ", timeout=10).split()[2])
    ours.append((at - sent) / 1e6)
    theirs.append((seen - sent) / 1e6)
    announcer.expect(f"^DONE register {name}$", timeout=15)
    announcer.send(json.dumps({"op": "unregister", "name": name}))
    announcer.expect(f"^DONE unregister {name}$", timeout=15)
    driver.expect(f"^LOG info Removed KX4800 device: {name}$", timeout=10)


def row(label, values):
    return (f"{label:<34} median {statistics.median(values):8.2f} ms   min {min(values):8.2f} ms   "
            f"max {max(values):8.2f} ms")


print(f"mDNS discovery: first announcement -> unit listed ({runs} runs)")
print(row("kx4800 discovery (event sent)", ours))
print(row("python3-zeroconf ServiceBrowser", theirs))
for proc in (driver, browser, announcer):
    proc.stop()
