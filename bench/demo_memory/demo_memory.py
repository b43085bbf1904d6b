#!/usr/bin/env python3
"""Resident memory of `veltro --demo`: starts it, samples VmRSS from
/proc/PID/status every 5 s for MINUTES minutes, prints the figure at every
whole minute with the peak so far, then ends the demo with SIGTERM (which
closes it as its Exit item does) and prints its exit status.

    demo_memory.py VELTRO [MINUTES]

The demo runs with fresh settings and its own single-instance lock, so that
a veltro already running is not in the way. Without DISPLAY or
WAYLAND_DISPLAY it runs offscreen.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

SAMPLE_SECONDS = 5


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmRSS"))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory(prefix="veltro-memory-") as scratch:
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, "config"))
        if not env.get("DISPLAY") and not env.get("WAYLAND_DISPLAY"):
            env["QT_QPA_PLATFORM"] = "offscreen"
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        env["XDG_RUNTIME_DIR"] = runtime
        demo = subprocess.Popen([program, "--demo"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        start = time.monotonic()
        peak = 0
        next_minute = 1
        try:
            while next_minute <= minutes:
                time.sleep(SAMPLE_SECONDS)
                if demo.poll() is not None:
                    sys.exit("veltro --demo ended early (exit %d)" % demo.returncode)
                rss = rss_kib(demo.pid)
                peak = max(peak, rss)
                if time.monotonic() - start >= next_minute * 60:
                    print("%2d min: VmRSS %.1f MB (peak %.1f MB)" % (next_minute, rss / 1024, peak / 1024),
                          flush=True)
                    next_minute += 1
        finally:
            if demo.poll() is None:
                demo.send_signal(signal.SIGTERM)
            code = demo.wait(timeout=30)
        print("veltro --demo ended with exit status %d" % code)


if __name__ == "__main__":
    main()
