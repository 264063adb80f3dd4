#!/usr/bin/python3
"""Prints every multicast DNS query seen on 224.0.0.251:5353, decoded by
python3-zeroconf's own parser: "QUERY <unix time ns> <json>" with the
questions (name, type, QU bit) and the known answers (name, type, alias)."""
import json
import socket
import struct
import time

from zeroconf import DNSIncoming, DNSPointer

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
sock.bind(("0.0.0.0", 5353))
sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                struct.pack("4s4s", socket.inet_aton("224.0.0.251"), socket.inet_aton("0.0.0.0")))
print("READY", flush=True)
while True:
    data, (host, port) = sock.recvfrom(9000)
    message = DNSIncoming(data)
    if not message.is_query() or not message.valid:
        continue
    questions = [[q.name, q.type, q.unicast] for q in message.questions]
    answers = [[a.name, a.type, a.alias if isinstance(a, DNSPointer) else None] for a in message.answers]
    print("QUERY", time.time_ns(), json.dumps({"from": [host, port], "questions": questions, "answers": answers}),
          flush=True)
