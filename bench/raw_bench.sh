#!/usr/bin/env bash
# The RAW scan and copy against their peers, measured side by side in one run with hyperfine.
#
#   bench/raw_bench.sh [path/to/kavlo-invoke]        (default: build/kavlo-invoke)
#
# Scan: a generated tree of 200,000 files in 2,000 folders (RAW, JPEG, XMP, hidden, extension-less), warm in the
# page cache; `kavlo-invoke scan_raws` with 1,000 picks against `find <tree> -type f`, plus the peak resident size
# of each. Copy: ten 40 MB files of random bytes; `kavlo-invoke copy_raws` (flushes each copy, drops its cached
# pages and hashes it back from the medium) against `cp` followed by `openssl dgst -sha256` of source and copy,
# into a folder on the disk and into a tmpfs, with the limits beside them (SHA-256 per core, cp alone, cp with a
# flush). Generated data stays under KAVLO_BENCH_DIR (default /tmp/kavlo-raw-bench) for the next run.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
invoke=$(realpath "${1:-$repo/build/kavlo-invoke}")
work=${KAVLO_BENCH_DIR:-/tmp/kavlo-raw-bench}
tree=$work/tree
source_dir=$work/copy-source
disk_target=$work/copy-target
memory_target=${KAVLO_BENCH_TMPFS:-/dev/shm}/kavlo-raw-bench-target
results=$work/results
mkdir -p "$work" "$results"

for tool in hyperfine openssl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "raw_bench: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$invoke" ] || { echo "raw_bench: no kavlo-invoke at $invoke; build it first" >&2; exit 1; }

# 2,000 folders (20 rolls of 100 folders each, the roll folders included), 100 files in each: per folder 20 RAW
# files with the 19 extensions in turn, 20 JPEG previews, 20 XMP sidecars, 20 hidden files, 20 without extension.
if [ ! -e "$work/.tree-complete" ]; then
  echo "raw_bench: generating the scan tree in $tree"
  rm -rf "$tree"
  python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
exts = ["3fr", "ARW", "CR2", "CR3", "crw", "DNG", "iiq", "mos", "mrw", "NEF",
        "ORF", "pef", "RAF", "raw", "RW2", "rwl", "SR2", "srf", "X3F"]
flags = os.O_CREAT | os.O_WRONLY | os.O_TRUNC
folders = []
for roll in range(20):
    top = os.path.join(root, f"roll-{roll:02d}")
    folders.append(top)
    for sub in range(99):
        folders.append(os.path.join(top, f"{sub:03d}_shoot"))
for folder in folders:
    os.makedirs(folder, exist_ok=True)
n = 0
for folder in folders:
    for j in range(20):
        names = (f"DSC_{n:06d}.{exts[n % len(exts)]}", f"DSC_{n:06d}.JPG", f"DSC_{n:06d}.xmp",
                 f".hidden_{n:06d}", f"NOTES_{n:06d}")
        for name in names:
            os.close(os.open(os.path.join(folder, name), flags, 0o644))
        n += 1
print(f"{len(folders)} folders, {n * 5} files, {n} RAW", file=sys.stderr)
PY
  touch "$work/.tree-complete"
fi

# Ten 40 MB files of random bytes.
if [ ! -e "$work/.source-complete" ]; then
  echo "raw_bench: generating the copy sources in $source_dir"
  rm -rf "$source_dir"
  mkdir -p "$source_dir"
  for i in $(seq 0 9); do head -c 40000000 /dev/urandom > "$source_dir/DSC_$i.CR3"; done
  touch "$work/.source-complete"
fi

picks() {  # picks N: N picks spread over the tree, as a JSON array
  python3 -c 'import json,sys; n=int(sys.argv[1]); print(json.dumps([f"DSC_{(k*37)%40000:06d}.jpg" for k in range(n)]))' "$1"
}
scan_args() { echo "{\"selectedBaseFilenames\":$(picks "$1"),\"sourceDirectory\":\"$tree\"}"; }
copy_args() {
  python3 -c 'import json,sys; src,dst=sys.argv[1:3]; print(json.dumps({"matches":[{"baseFilename":f"DSC_{i}","rawPath":f"{src}/DSC_{i}.CR3"} for i in range(10)],"destinationDirectory":dst}))' "$source_dir" "$1"
}

echo "raw_bench: scan"
scan_1000=$(scan_args 1000)
"$invoke" scan_raws "$scan_1000" | python3 -c 'import json,sys; r=json.load(sys.stdin); print("  report: %d matches, %d missing, %d ambiguous, ignoredCount %d" % (len(r["matches"]), len(r["missing"]), len(r["ambiguous"]), r["ignoredCount"]))'
hyperfine -N --warmup 3 --runs 20 --export-json "$results/scan.json" \
  -n "kavlo-invoke scan_raws (1,000 picks)" "$invoke scan_raws '$scan_1000'" \
  -n "find -type f" "find $tree -type f"

peak_kib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
{
  echo "find -type f	$(peak_kib find "$tree" -type f)"
  for n in 0 1000 5000; do echo "scan_raws, $n picks	$(peak_kib "$invoke" scan_raws "$(scan_args "$n")")"; done
} > "$results/scan-rss.tsv"

echo "raw_bench: copy"
sha_per_core=$(openssl speed -evp sha256 -bytes 1048576 -seconds 3 2>/dev/null | awk '/^sha256/ {print $2}')
echo "$sha_per_core" > "$results/sha256-speed.txt"
copy_runs() {  # copy_runs NAME TARGET: the copy and its peers into TARGET
  local name=$1 target=$2
  hyperfine --warmup 1 --runs 5 --export-json "$results/copy-$name.json" \
    --prepare "rm -rf $target && mkdir -p $target && sync" \
    -n "kavlo-invoke copy_raws" "$invoke copy_raws '$(copy_args "$target")'" \
    -n "cp + openssl dgst -sha256 (source and copy)" \
      "cp $source_dir/*.CR3 $target/ && openssl dgst -sha256 $source_dir/*.CR3 $target/*.CR3 >/dev/null" \
    -n "cp + sync + openssl dgst -sha256" \
      "cp $source_dir/*.CR3 $target/ && sync $target/*.CR3 $target && openssl dgst -sha256 $source_dir/*.CR3 $target/*.CR3 >/dev/null" \
    -n "cp alone (one read, one write to the cache)" "cp $source_dir/*.CR3 $target/" \
    -n "cp + sync (one read, one write to the medium)" "cp $source_dir/*.CR3 $target/ && sync $target/*.CR3 $target"
  rm -rf "$target"
}
copy_runs disk "$disk_target"
copy_runs tmpfs "$memory_target"
mkdir -p "$memory_target.rss"
/usr/bin/time -f '%M' "$invoke" copy_raws "$(copy_args "$memory_target.rss")" 2>"$results/copy-rss.txt" >/dev/null
rm -rf "$memory_target.rss"

python3 - "$results" <<'PY'
import json, sys, os
results = sys.argv[1]
def means(name):
    with open(os.path.join(results, name)) as f:
        return [(r["command"], r["mean"], r["stddev"], r["user"] + r["system"]) for r in json.load(f)["results"]]
print()
print("Scan, 200,000 files in 2,000 folders, warm cache:")
scan = means("scan.json")
for command, mean, sd, cpu in scan:
    print(f"  {command:45s} {mean*1000:8.1f} ms ± {sd*1000:5.1f}   CPU {cpu*1000:6.1f} ms")
print(f"  ratio scan_raws / find: {scan[0][1] / scan[1][1]:.2f}")
print("Peak resident size:")
with open(os.path.join(results, "scan-rss.tsv")) as f:
    for line in f:
        label, kib = line.rstrip("\n").split("\t")
        print(f"  {label:45s} {int(kib)/1024:8.1f} MiB")
with open(os.path.join(results, "copy-rss.txt")) as f:
    print(f"  {'copy_raws, ten 40 MB files':45s} {int(f.read().split()[-1])/1024:8.1f} MiB")
total_mb = 10 * 40.0
for target in ("disk", "tmpfs"):
    print(f"Copy, ten 40 MB files ({total_mb:.0f} MB), target on {target}:")
    for command, mean, sd, cpu in means(f"copy-{target}.json"):
        print(f"  {command:50s} {mean:7.2f} s ± {sd:5.2f}  {total_mb/mean:8.0f} MB/s   CPU {cpu:5.2f} s")
with open(os.path.join(results, "sha256-speed.txt")) as f:
    speed = f.read().strip().rstrip("k")
print(f"SHA-256 (openssl speed, 1 MiB blocks, one core): {float(speed)*1000/1e6:.0f} MB/s")
print("CPU is user plus system time of the command, which other load on the machine hardly changes.")
with open("/proc/loadavg") as f:
    print("Load average at the end:", " ".join(f.read().split()[:3]))
PY
