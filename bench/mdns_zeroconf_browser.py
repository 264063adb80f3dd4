#!/usr/bin/python3
"""python3-zeroconf's own ServiceBrowser, for comparison: prints
"RESOLVED <instance> <unix time ns>" when an instance resolves with an address."""
import sys
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceStateChange, Zeroconf

TYPE = "_kx4800_server._tcp.local."


def on_change(zeroconf, service_type, name, state_change):
    if state_change is not ServiceStateChange.Added:
        return
    info = zeroconf.get_service_info(service_type, name, timeout=3000)
    if info is not None and info.addresses:
        print(f"RESOLVED {name[: -len(TYPE) - 1]} {time.time_ns()}", flush=True)


zc = Zeroconf(ip_version=IPVersion.All)
browser = ServiceBrowser(zc, TYPE, handlers=[on_change])
print("READY", flush=True)
sys.stdin.read()
zc.close()
