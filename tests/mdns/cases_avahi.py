#!/usr/bin/python3
"""Discovery against avahi-publish (avahi-daemon with a private /run), in the namespace pair."""
import os
import sys

from peers import Child, event_list, in_netns

unit_ns, app_ns, app_if, driver_path = sys.argv[1:5]
unit_if = app_if.replace("mdnsa", "mdnsu")
here = os.path.dirname(os.path.abspath(__file__))
TYPE = "_kx4800_server._tcp.local."

avahi = Child("avahi", in_netns(unit_ns, "unshare", "-m", "--propagation", "private",
                                os.path.join(here, "avahi-peer.sh"), unit_if))
avahi.expect("^READY$", timeout=60)
driver = Child("driver", in_netns(app_ns, driver_path))
driver.expect("^LOG info Started mDNS discovery$")

print("--- resolve an avahi service with its IPv4 and global IPv6 address", flush=True)
avahi.send("publish kx-v 8080")
avahi.expect("^PUBLISHED kx-v$")
# Avahi sends its address and service records separately: wait for the full entry.
want = [{"ips": ["192.168.77.1", "fd00:77::1"], "hostname": "kx-v", "port": 8080}]
listed = None
for _ in range(10):
    _, listed = event_list(driver.expect("^EVENT ", timeout=30))
    if listed == want:
        break
assert listed == want, listed

print("--- avahi's goodbye removes the unit", flush=True)
avahi.send("unpublish kx-v")
driver.expect(f"^LOG info Service removed: {TYPE}, kx-v$", timeout=30)
assert event_list(driver.expect("^EVENT "))[1] == []
driver.expect("^LOG info Removed KX4800 device: kx-v$")

status = driver.stop()
assert status == 0, f"driver exited with {status}"  # sanitizer reports end it otherwise
avahi.stop()
print("avahi cases passed", flush=True)
