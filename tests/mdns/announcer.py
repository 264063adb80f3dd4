#!/usr/bin/python3
"""A multicast DNS responder built on python3-zeroconf, driven by JSON lines on
standard input:
  {"op": "register" | "update", "name": N, "port": P, "addresses": [...]}
  {"op": "unregister", "name": N}
Prints "READY", then "ANNOUNCED <name> <unix time ns>" when the first
announcement of each register or update goes out, and "DONE <op> <name>"."""
import json
import socket
import sys
import time

import zeroconf
import zeroconf._core
from zeroconf import IPVersion, ServiceInfo, Zeroconf

TYPE = "_kx4800_server._tcp.local."


def lenient_instance_name(info):
    # The strict RFC 6335 check refuses the underscore inside "_kx4800_server".
    return info.name[: -len(info.type) - 1]


zeroconf._core.instance_name_from_service_info = lenient_instance_name


def say(line):
    print(line, flush=True)


zc = Zeroconf(ip_version=IPVersion.All)
pending_first = set()
plain_broadcast = zc.generate_service_broadcast


def timed_broadcast(info, ttl, broadcast_addresses=True):
    instance = info.name[: -len(TYPE) - 1]
    if instance in pending_first and ttl is None:
        pending_first.discard(instance)
        say(f"ANNOUNCED {instance} {time.time_ns()}")
    return plain_broadcast(info, ttl, broadcast_addresses)


zc.generate_service_broadcast = timed_broadcast
infos = {}


def make_info(command):
    name = command["name"]
    return ServiceInfo(
        TYPE,
        f"{name}.{TYPE}",
        port=command["port"],
        parsed_addresses=command["addresses"],
        server=f"{name}.local.",
        properties={"path": "/v0"},
    )


say("READY")
for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    command = json.loads(line)
    op, name = command["op"], command["name"]
    if op in ("register", "update"):
        info = make_info(command)
        pending_first.add(name)
        if op == "register":
            zc.register_service(info)
        else:
            zc.update_service(info)
        infos[name] = info
    elif op == "unregister":
        zc.unregister_service(infos.pop(name))
    say(f"DONE {op} {name}")
zc.close()
