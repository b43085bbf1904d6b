#!/usr/bin/env python3
"""Start-up time of veltro: starts it RUNS times with VELTRO_STARTUP_REPORT
set, which makes it print when its main window was built and first shown
and end there, and prints per run and as the median:

- built: process start (the fork here) to the main window built, the splash
  on screen and the event loop about to run;
- shown: process start to the main window's first show, less the designed
  2 s splash wait.

    startup_bench.py VELTRO [RUNS] [-- ARGS for veltro, e.g. --demo]

Each run has fresh settings (no window placement to restore) and its own
single-instance lock. Without DISPLAY or WAYLAND_DISPLAY it runs offscreen.
One warm-up run (disk caches) is not counted.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(program, args, env):
    start = time.monotonic_ns()
    done = subprocess.run([program] + args, env=env, capture_output=True, text=True, timeout=120)
    line = next((l for l in done.stdout.splitlines() if l.startswith("veltro-startup ")), None)
    if done.returncode != 0 or line is None:
        sys.exit("veltro did not report its start-up (exit %d): %s" % (done.returncode, done.stderr.strip()))
    fields = dict(f.split("=") for f in line.split()[1:])
    built = (int(fields["built_ns"]) - start) / 1e6
    shown = (int(fields["shown_ns"]) - start) / 1e6 - int(fields["splash_ms"])
    return built, shown


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        extra = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    if not argv:
        sys.exit(__doc__)
    program = argv[0]
    runs = int(argv[1]) if len(argv) > 1 else 9
    with tempfile.TemporaryDirectory(prefix="veltro-startup-") as scratch:
        env = dict(os.environ, VELTRO_STARTUP_REPORT="1")
        if not env.get("DISPLAY") and not env.get("WAYLAND_DISPLAY"):
            env["QT_QPA_PLATFORM"] = "offscreen"
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        env["XDG_RUNTIME_DIR"] = runtime
        figures = []
        for run in range(runs + 1):
            env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config%d" % run)
            built, shown = run_once(program, extra, env)
            if run == 0:
                continue
            figures.append((built, shown))
            print("run %d: built %.0f ms, shown %.0f ms (without the splash)" % (run, built, shown))
    print("median of %d runs: built %.0f ms, shown %.0f ms without the %s splash (%s)" % (
        runs, statistics.median(b for b, _ in figures), statistics.median(s for _, s in figures),
        "2 s", env.get("QT_QPA_PLATFORM", "display " + env.get("DISPLAY", env.get("WAYLAND_DISPLAY", "")))))


if __name__ == "__main__":
    main()
