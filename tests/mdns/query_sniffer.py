#!/usr/bin/python3
"""Prints every multicast DNS query seen on 224.0.0.251:5353, decoded by
python3-zeroconf's own parser: "QUERY <arrival ns> <json>" with the
questions (name, type, QU bit) and the known answers (name, type, alias).
The arrival time is the kernel's receive stamp (unix time), so a sniffer
that is scheduled late on a loaded machine still reports when each query came."""
import json
import socket
import struct
import time

from zeroconf import DNSIncoming, DNSPointer

# Linux's value; Python 3.11 does not name it.
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
sock.bind(("0.0.0.0", 5353))
sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                struct.pack("4s4s", socket.inet_aton("224.0.0.251"), socket.inet_aton("0.0.0.0")))
print("READY", flush=True)
while True:
    data, ancillary, _, (host, port) = sock.recvmsg(9000, socket.CMSG_SPACE(16))
    arrived = time.time_ns()
    for level, kind, value in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(value) >= 16:
            seconds, nanoseconds = struct.unpack("qq", value[:16])
            arrived = seconds * 1_000_000_000 + nanoseconds
    message = DNSIncoming(data)
    if not message.is_query() or not message.valid:
        continue
    questions = [[q.name, q.type, q.unicast] for q in message.questions]
    answers = [[a.name, a.type, a.alias if isinstance(a, DNSPointer) else None] for a in message.answers]
    print("QUERY", arrived, json.dumps({"from": [host, port], "questions": questions, "answers": answers}),
          flush=True)
