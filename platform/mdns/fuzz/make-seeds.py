#!/usr/bin/python3
"""Writes the fuzzer's seed corpus: packets as python3-zeroconf builds them
(announcement, goodbye, query with a known answer, reply with additionals).
Run again only to refresh the seeds."""
import os
import socket
import sys

import zeroconf
from zeroconf import DNSAddress, DNSOutgoing, DNSPointer, DNSQuestion, DNSService, DNSText, const

TYPE = "_kx4800_server._tcp.local."
NAME = "kx-a." + TYPE
HOST = "kx-a.local."
out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(out_dir, exist_ok=True)


def records(ttl_ptr, ttl):
    return [
        DNSPointer(TYPE, const._TYPE_PTR, const._CLASS_IN, ttl_ptr, NAME),
        DNSService(NAME, const._TYPE_SRV, const._CLASS_IN | const._CLASS_UNIQUE, ttl, 0, 0, 8080, HOST),
        DNSText(NAME, const._TYPE_TXT, const._CLASS_IN | const._CLASS_UNIQUE, ttl, b"\x08path=/v0"),
        DNSAddress(HOST, const._TYPE_A, const._CLASS_IN | const._CLASS_UNIQUE, ttl,
                   socket.inet_pton(socket.AF_INET, "192.168.77.1")),
        DNSAddress(HOST, const._TYPE_AAAA, const._CLASS_IN | const._CLASS_UNIQUE, ttl,
                   socket.inet_pton(socket.AF_INET6, "fd00:77::1")),
        DNSAddress(HOST, const._TYPE_AAAA, const._CLASS_IN | const._CLASS_UNIQUE, ttl,
                   socket.inet_pton(socket.AF_INET6, "fe80::1")),
    ]


def write(name, out):
    for i, packet in enumerate(out.packets()):
        with open(os.path.join(out_dir, f"{name}-{i}.bin"), "wb") as f:
            f.write(packet)


announce = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
for record in records(4500, 120):
    announce.add_answer_at_time(record, 0)
write("announcement", announce)

goodbye = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
for record in records(0, 0):
    goodbye.add_answer_at_time(record, 0)
write("goodbye", goodbye)

reply = DNSOutgoing(const._FLAGS_QR_RESPONSE | const._FLAGS_AA)
first, *rest = records(4500, 120)
reply.add_answer_at_time(first, 0)
for record in rest:
    reply.add_additional_answer(record)
write("reply-additionals", reply)

query = DNSOutgoing(const._FLAGS_QR_QUERY)
query.add_question(DNSQuestion(TYPE, const._TYPE_PTR, const._CLASS_IN))
query.add_answer_at_time(records(4500, 120)[0], 0)
write("query-known-answer", query)
print("seeds written to", out_dir, file=sys.stderr)
