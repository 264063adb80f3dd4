#!/usr/bin/python3
"""Writes the seed sequences of the browse fuzzer (see browse_sequence.hpp for
the format): floods of unrelated and of related records, and zeroconf's own
packets from seeds/ played in order with time passing between them.
Run again only to refresh the seeds."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out_dir = os.path.join(here, "browse-seeds")
os.makedirs(out_dir, exist_ok=True)
TYPE = "_kx4800_server._tcp.local."


def name(dotted):
    return b"".join(bytes([len(label)]) + label.encode() for label in dotted.split(".") if label) + b"\0"


def record(owner, rtype, data, ttl=0xFFFFFFFF, flush=False):
    return name(owner) + struct.pack(">HHIH", rtype, 0x8001 if flush else 1, ttl, len(data)) + data


def response(records):
    return struct.pack(">HHHHHH", 0, 0x8400, 0, len(records), 0, 0) + b"".join(records)


def chunk(packet, advance=0, interface=0):
    return bytes([advance << 1 | interface]) + struct.pack(">H", len(packet)) + packet


def write(file, chunks):
    with open(os.path.join(out_dir, file), "wb") as f:
        f.write(b"".join(chunks))


# 14 packets of unrelated A records with the largest TTL.
write("unrelated-flood.bin", [
    chunk(response([record(f"h{p}-{i}.local.", 1, bytes([10, p, i >> 8, i & 255])) for i in range(300)]), 1)
    for p in range(14)])

# Instances of the browsed type that nobody runs, with SRV and address
# records, compressed as responders do (the type's name first, at offset 12):
# more of them than the cache holds.
TYPE_AT = b"\xc0\x0c"
LOCAL_AT = b"\xc0\x20"  # "local." inside the type's name


def label(text):
    return bytes([len(text)]) + text.encode()


def raw(owner, rtype, data, flush=False):
    return owner + struct.pack(">HHIH", rtype, 0x8001 if flush else 1, 0xFFFFFFFF, len(data)) + data


flood = []
for p in range(14):
    records = [raw(name(TYPE), 12, label(f"fake{p}-0") + TYPE_AT)]
    for i in range(100):
        instance = label(f"fake{p}-{i}") + TYPE_AT
        host = label(f"fake{p}-{i}") + LOCAL_AT
        if i > 0:
            records.append(raw(TYPE_AT, 12, instance))
        records.append(raw(instance, 33, struct.pack(">HHH", 0, 0, 80) + host, flush=True))
        records.append(raw(host, 1, bytes([10, 1, p, i]), flush=True))
    packet = response(records)
    assert len(packet) <= 9000, len(packet)
    flood.append(chunk(packet, 1, p & 1))
write("related-flood.bin", flood)


def seed(file):
    with open(os.path.join(here, "seeds", file), "rb") as f:
        return f.read()


write("zeroconf-lifecycle.bin", [
    chunk(seed("announcement-0.bin")), chunk(seed("reply-additionals-0.bin"), 5, 1),
    chunk(seed("query-known-answer-0.bin"), 10), chunk(seed("goodbye-0.bin"), 20),
    chunk(seed("announcement-0.bin"), 110)])
