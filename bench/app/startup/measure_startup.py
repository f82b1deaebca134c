#!/usr/bin/python3
"""Start-up time of Brushwise against a minimal Qt Widgets window.

The yardstick is minimal_window (one empty QMainWindow); "with text" is the
same window showing the two kinds of Chinese text the program's first window
shows (a 30-pixel title of weight 600 and a line of ordinary text), which
tells how much of the difference any program pays for its fonts.

Runs the two programs one after the other, alternating, under the X display
given in DISPLAY (for example inside xvfb-run), and takes for each run the time
from starting the process to its first top-level window being mapped and
drawn, together with the CPU time the process had used by then. Each program
is killed once its window is up. Prints the medians and their ratios.

"Drawn" means a background pixel of the window is no longer the black of the
empty screen, so the run must start on an X server with a black root window,
such as a fresh Xvfb.

    xvfb-run -a -s "-screen 0 1400x900x24" \\
        /usr/bin/python3 bench/app/startup/measure_startup.py build [RUNS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display


def cpu_seconds(pid):
    """CPU time of all the process's threads so far, to the nanosecond."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that has just ended
    return total / 1e9


def painted(window, width, height):
    """True once a point near the left edge, half-way down, holds anything but
    the black of an empty X screen, i.e. the program has drawn its window
    (the point is background in every program measured, never text)."""
    image = window.get_image(10, height // 2, 1, 1, X.ZPixmap, 0xFFFFFFFF)
    return any(image.data[:3])


def first_paint(d, command, env, timeout=30.0):
    """Seconds until a new top-level window is mapped and drawn, and the CPU
    seconds the process had used by then."""
    d.sync()
    while d.pending_events():  # what earlier runs left behind
        d.next_event()
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    mapped = None
    try:
        while time.perf_counter() - start < timeout:
            if mapped is not None:
                if painted(*mapped):
                    return time.perf_counter() - start, cpu_seconds(process.pid)
                time.sleep(0.0005)
                continue
            if not d.pending_events():
                time.sleep(0.0005)
                continue
            event = d.next_event()
            if event.type == X.MapNotify and not event.override:
                geometry = event.window.get_geometry()
                if geometry.width > 100 and geometry.height > 100:
                    mapped = (event.window, geometry.width, geometry.height)
        raise RuntimeError(f"no window from {command[0]} within {timeout} s")
    finally:
        process.kill()
        process.wait()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    program = os.path.join(build, "bin", "brushwise")
    minimal = os.path.join(build, "bench", "app", "startup", "minimal_window")
    home = tempfile.mkdtemp(prefix="brushwise-startup-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    data = os.path.join(home, "data-dir")
    commands = {
        "brushwise": [program, "--data-dir", data],
        "minimal": [minimal],
        "with text": [minimal, "--text"],
    }
    samples = {name: [] for name in commands}
    # One connection for the whole session: the X server would otherwise
    # reset whenever its last client leaves.
    d = display.Display()
    d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    try:
        # One warm-up each, so that all start from a warm file cache.
        for command in commands.values():
            first_paint(d, command, env)
        for _ in range(runs):
            for name, command in commands.items():
                samples[name].append(first_paint(d, command, env))
    finally:
        d.close()
        shutil.rmtree(home, ignore_errors=True)

    medians = {}
    for name, values in samples.items():
        wall = statistics.median(v[0] for v in values) * 1000
        cpu = statistics.median(v[1] for v in values) * 1000
        medians[name] = (wall, cpu)
        print(f"{name:10s} first paint {wall:6.0f} ms   CPU {cpu:5.0f} ms   ({runs} runs)")
    for baseline in ("minimal", "with text"):
        wall = medians["brushwise"][0] / medians[baseline][0]
        cpu = medians["brushwise"][1] / medians[baseline][1]
        print(f"brushwise / {baseline:9s}  wall {wall:.2f}   CPU {cpu:.2f}")


if __name__ == "__main__":
    main()
