#!/usr/bin/env python3
"""Soak run of veltro-sim: starts it with an LFC and a gateway carrying
three CAN modules, drives both from raw clients at a steady rate (or as fast
as possible with --flat-out), and prints the simulator's CPU time and
resident memory every 15 s, then once more after 20 s without load.

    sim_soak.py VELTRO_SIM [SECONDS] [--flat-out]
"""
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time


def connect(bus, name):
    s = socket.socket(socket.AF_UNIX)
    s.connect(os.path.join(bus, name + ".sock"))
    s.recv(12, socket.MSG_WAITALL)  # hello
    return s


def send(s, code, data, tag):
    stream = struct.pack("<HH", code, len(data) + 4) + bytes(data)
    for o in range(0, len(stream), 60):
        s.sendall(b"\0" + struct.pack("<I", tag) + stream[o:o + 60].ljust(60, b"\0"))


def receive(s, code):
    while True:
        r = s.recv(65, socket.MSG_WAITALL)
        _, c, length = struct.unpack_from("<IHH", r, 1)
        data = bytearray(r[9:9 + min(length - 4, 56)])
        while len(data) < length - 4:
            r = s.recv(65, socket.MSG_WAITALL)
            data += r[5:5 + min(60, length - 4 - len(data))]
        if c == code:
            return bytes(data)


def sample(pid):
    fields = open("/proc/%d/stat" % pid).read().split(")")[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    rss = next(l for l in open("/proc/%d/status" % pid) if l.startswith("VmRSS")).split()[1]
    return cpu, int(rss)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flat_out = "--flat-out" in sys.argv
    binary, duration = args[0], float(args[1]) if len(args) > 1 else 150.0
    bus = tempfile.mkdtemp(prefix="veltro-soak-")
    sim = subprocess.Popen([binary, "--bus", bus, "--gateway", "gw", "--can", "af2:1,dualaf2:2,do5:3", "--lfc", "lfc"],
                           stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
    while sim.stdout.readline().strip() != "ready":
        pass
    counts = {"lfc": 0, "gw": 0}
    stop = threading.Event()

    def lfc():
        s, tag = connect(bus, "lfc"), 1
        while not stop.is_set():
            send(s, 0x0005, bytes(range(13, 65)), tag); receive(s, 0x0005)
            send(s, 0x0003, struct.pack("<IH", random.randrange(0, 0x7000), 256), tag + 1); receive(s, 0x0003)
            send(s, 0x0004, struct.pack("<IH", 0x3000, 64) + os.urandom(64), tag + 2); receive(s, 0x0004)
            counts["lfc"] += 3
            tag += 3
            if not flat_out:
                time.sleep(0.005)

    def gateway():
        s, tag = connect(bus, "gw"), 1
        read = struct.pack("<BI", 6, 0x40000000 | 0x0C0 << 20 | 3 << 16 | 0x102) + struct.pack("<IH", 0x6000, 64)
        while not stop.is_set():
            send(s, 0x2102, read, tag)
            frames = 0
            while frames < 8:  # 64 bytes in 8 frames; status frames arrive in between
                d, o = receive(s, 0x2103), 4
                while o + 6 <= len(d):
                    if struct.unpack_from("<I", d, o + 2)[0] & 0x7FF == 0x102:
                        frames += 1
                    o += 6 + (d[o + 1] & 15)
            send(s, 0x2102, struct.pack("<BI", 0, 0x40000000), tag + 1)  # discovery
            counts["gw"] += 2
            tag += 2
            if not flat_out:
                time.sleep(0.01)

    threads = [threading.Thread(target=lfc), threading.Thread(target=gateway)]
    for t in threads:
        t.start()
    start = time.time()
    print("  t(s)  cpu(s)  rss(kB)  exchanges lfc/gateway", flush=True)
    while time.time() - start < duration:
        cpu, rss = sample(sim.pid)
        print("%6.0f %7.2f %8d  %d/%d" % (time.time() - start, cpu, rss, counts["lfc"], counts["gw"]), flush=True)
        time.sleep(15)
    stop.set()
    for t in threads:
        t.join()
    cpu, rss = sample(sim.pid)
    print("end of load: cpu %.2f s, rss %d kB" % (cpu, rss))
    time.sleep(20)
    idle_cpu, idle_rss = sample(sim.pid)
    print("20 s idle: cpu +%.3f s, rss %d kB" % (idle_cpu - cpu, idle_rss))
    sim.stdin.write("quit\n")
    sim.stdin.flush()
    sim.wait()


if __name__ == "__main__":
    main()
