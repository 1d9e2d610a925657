#!/usr/bin/env bash
# Window start-up: time from process start to the page's first paint, and peak memory (PSS) of the UI process
# and of its whole process tree (web, network and sandbox processes), over several launches.
#
#   bench/startup_bench.sh [build folder (default: build)] [launches (default: 7)]
#
# Needs a test build (KAVLO_TEST_BUILD=ON, as scripts/test makes), whose window prints the moment of its first
# paint. Runs under Xvfb when there is no display, and in a session bus of its own when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-7}
app="$build/kavlo_desktop"
[ -x "$app" ] || { echo "startup_bench: $app is missing; build it first (scripts/test builds it)" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$build" "$runs"
fi
# A desktop session has a session bus; without one every launch would start its own through X11 autolaunch.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$0" "$build" "$runs"
fi

exec python3 - "$app" "$runs" <<'PY'
import os, re, shutil, signal, statistics, subprocess, sys, tempfile, time

app, runs = sys.argv[1], int(sys.argv[2])

def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

def tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except OSError:
                pass
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(children.get(pid, []))
    return pids

home = tempfile.mkdtemp(prefix="kavlo-startup-bench-")
env = dict(os.environ, XDG_CACHE_HOME=f"{home}/cache", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
results = []
try:
    for run in range(runs + 1):  # the first launch only warms the disk cache
        env["XDG_DATA_HOME"] = f"{home}/data-{run}"
        out = open(f"{home}/out-{run}", "w+")
        started = time.time_ns()
        process = subprocess.Popen([app], stdout=out, stderr=subprocess.DEVNULL, env=env)
        painted, ui_peak, tree_peak = None, 0, 0
        deadline = time.monotonic() + 30
        settle_until = None
        while time.monotonic() < deadline:
            ui_peak = max(ui_peak, pss_kib(process.pid))
            tree_peak = max(tree_peak, sum(pss_kib(p) for p in tree(process.pid)))
            if painted is None:
                out.seek(0)
                found = re.search(r"first paint at (\d+)\.(\d{9})", out.read())
                if found:
                    painted = int(found.group(1)) * 1_000_000_000 + int(found.group(2))
                    settle_until = time.monotonic() + 2.0  # keep sampling while the page settles
            elif time.monotonic() > settle_until:
                break
            time.sleep(0.02)
        process.send_signal(signal.SIGTERM)
        process.wait(10)
        if painted is None:
            sys.exit("startup_bench: no first paint within 30 s (is this a KAVLO_TEST_BUILD build?)")
        if run > 0:
            results.append(((painted - started) / 1e6, ui_peak / 1024, tree_peak / 1024))
finally:
    shutil.rmtree(home, ignore_errors=True)

print(f"{'launch':>6} {'start to first paint':>22} {'UI process PSS':>16} {'process tree PSS':>18}")
for i, (ms, ui, whole) in enumerate(results, 1):
    print(f"{i:>6} {ms:>19.0f} ms {ui:>12.1f} MiB {whole:>14.1f} MiB")
med = [statistics.median(column) for column in zip(*results)]
print(f"{'median':>6} {med[0]:>19.0f} ms {med[1]:>12.1f} MiB {med[2]:>14.1f} MiB")
print(f"{'max':>6} {max(r[0] for r in results):>19.0f} ms {max(r[1] for r in results):>12.1f} MiB "
      f"{max(r[2] for r in results):>14.1f} MiB")
PY
