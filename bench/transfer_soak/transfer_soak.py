#!/usr/bin/env python3
"""Soak run of the map transfers under link faults: veltroctl device get and
device send against veltro-sim with lost (--drop) or altered (--corrupt)
reports, one run per seed, and a table of counts per fault and command:

  runs    runs made
  whole   exit 0 and the module's map (get: the files written; send: the
          module's map read back afterwards on a clean link) is exactly the
          one expected
  failed  non-zero exit with a message: the failure was said
  wrong   exit 0 but the map differs from the one expected: a wrong map
          reported as success

The expected maps come from the same commands on a clean link.

    transfer_soak.py VELTROCTL VELTRO_SIM [--seeds N] [--jobs J] [--faults LIST] [--show-failures]

LIST is e.g. corrupt:0.01,drop:0.05 (default: corrupt 0.01 and 0.05, drop
0.01 and 0.05). Runs wait mostly on time-outs, so J of them run at once.
"""
import argparse
import concurrent.futures
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

SHOW_FAILURES = False
DEFAULT_FAULTS = [("corrupt", 0.01), ("corrupt", 0.05), ("drop", 0.01), ("drop", 0.05)]


class Simulator:
    """veltro-sim on a bus folder of its own, stopped with "quit"."""

    def __init__(self, binary, folder, state, fault=None, seed=1):
        self.bus = os.path.join(folder, "bus")
        os.makedirs(self.bus, exist_ok=True)
        args = [binary, "--bus", self.bus, "--state", state, "--seed", str(seed)]
        if fault:
            args += ["--" + fault[0], str(fault[1])]
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("veltro-sim did not start")
            if line.strip() == "ready":
                break

    def stop(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        self.process.communicate(timeout=60)


def veltroctl(binary, bus, words):
    run = subprocess.run([binary] + words + ["--bus", bus, "--wait-ms", "10000"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=3600)
    return run.returncode, run.stderr


def same_files(a, b):
    names = sorted(os.listdir(a)) if os.path.isdir(a) else None
    if names is None or names != sorted(os.listdir(b)):
        return False
    return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False) for n in names)


def get_all(tools, folder, state, out, fault=None, seed=1):
    sim = Simulator(tools[1], folder, state, fault, seed)
    try:
        return veltroctl(tools[0], sim.bus, ["device", "get", "--all", out])
    finally:
        sim.stop()


def send(tools, folder, state, source, fault=None, seed=1):
    sim = Simulator(tools[1], folder, state, fault, seed)
    try:
        return veltroctl(tools[0], sim.bus, ["device", "send", source, "--position", "1", "--yes"])
    finally:
        sim.stop()


def classify(status, message, whole):
    if status != 0:
        if SHOW_FAILURES:
            print("failed: " + message.strip().splitlines()[-1] if message.strip() else "failed silently",
                  flush=True)
        return "failed" if message.strip() else "silent failure"
    return "whole" if whole else "wrong"


def run_get(tools, reference, fault, seed):
    folder = tempfile.mkdtemp(prefix="veltro-transfer-soak-")
    try:
        out = os.path.join(folder, "out")
        status, message = get_all(tools, folder, os.path.join(folder, "state"), out, fault, seed)
        return classify(status, message, status == 0 and same_files(out, reference["get"]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_send(tools, reference, fault, seed):
    folder = tempfile.mkdtemp(prefix="veltro-transfer-soak-")
    try:
        state = os.path.join(folder, "state")
        status, message = send(tools, folder, state, reference["file"], fault, seed)
        whole = False
        if status == 0:
            out = os.path.join(folder, "out")
            check, _ = get_all(tools, folder, state, out)
            whole = check == 0 and same_files(out, reference["send"])
        return classify(status, message, whole)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def references(tools, folder):
    """The maps expected: a get of the module as it starts, and its map after
    position 2 was sent into position 1, both on a clean link."""
    get_ref = os.path.join(folder, "get")
    status, message = get_all(tools, folder, os.path.join(folder, "get-state"), get_ref)
    if status != 0:
        raise RuntimeError("get on a clean link failed: " + message)
    file = os.path.join(folder, "position-2.lvm")
    shutil.copy(os.path.join(get_ref, "position-2.lvm"), file)
    state = os.path.join(folder, "send-state")
    status, message = send(tools, folder, state, file)
    if status != 0:
        raise RuntimeError("send on a clean link failed: " + message)
    send_ref = os.path.join(folder, "send")
    status, message = get_all(tools, folder, state, send_ref)
    if status != 0:
        raise RuntimeError("get after a clean send failed: " + message)
    return {"get": get_ref, "send": send_ref, "file": file}


def parse(argv):
    parser = argparse.ArgumentParser(description="map transfers under link faults")
    parser.add_argument("veltroctl")
    parser.add_argument("veltro_sim")
    parser.add_argument("--seeds", type=int, default=40)
    parser.add_argument("--jobs", type=int, default=12)
    parser.add_argument("--faults", help="e.g. corrupt:0.01,drop:0.05")
    parser.add_argument("--show-failures", action="store_true", help="print why each failed run failed")
    options = parser.parse_args(argv)
    global SHOW_FAILURES
    SHOW_FAILURES = options.show_failures
    faults = DEFAULT_FAULTS
    if options.faults:
        faults = [(name, float(rate)) for name, rate in (f.split(":") for f in options.faults.split(","))]
    return (options.veltroctl, options.veltro_sim), options.seeds, options.jobs, faults


def main():
    tools, seeds, jobs, faults = parse(sys.argv[1:])
    folder = tempfile.mkdtemp(prefix="veltro-transfer-soak-ref-")
    try:
        reference = references(tools, folder)
        rows = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            work = {}
            for fault in faults:
                for command, run in (("get", run_get), ("send", run_send)):
                    for seed in range(1, seeds + 1):
                        work[pool.submit(run, tools, reference, fault, seed)] = (fault, command)
            counts = {}
            for done in concurrent.futures.as_completed(work):
                key = work[done]
                counts.setdefault(key, {})
                outcome = done.result()
                counts[key][outcome] = counts[key].get(outcome, 0) + 1
        print("%-14s %-5s %5s %6s %7s %6s" % ("fault", "cmd", "runs", "whole", "failed", "wrong"))
        for fault in faults:
            for command in ("get", "send"):
                c = counts.get((fault, command), {})
                runs = sum(c.values())
                extra = ", silent failures %d" % c["silent failure"] if "silent failure" in c else ""
                print("%-14s %-5s %5d %6d %7d %6d%s" % ("--%s %.2f" % fault, command, runs, c.get("whole", 0),
                                                        c.get("failed", 0), c.get("wrong", 0), extra))
                rows.append(c)
        return 1 if any(c.get("wrong", 0) for c in rows) else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
