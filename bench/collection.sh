#!/usr/bin/env bash
# Collection benchmark: a generated collection of 2,000 archives (35 and 40
# tracks, every tenth damaged), converted side by side by trevok --all with
# a summary and without one, by one trevok process per archive under xargs -P with as many
# processes as processors, and by the C floor (bench/floor_all.c: the six
# parts read and 333744 bytes written for each archive, as many threads);
# the same floor hashing as the summary must (SHA-1 of each image, SHA-1 and
# CRC32 of a D64's bytes), taking the folders in turn as trevok does (with
# the hashing, its threads otherwise meet in one folder at a time), beside it;
# then trevok's peak memory with 8 jobs for 2,000 archives, for 20, and for
# 100,000 small ones (each archive the first track of its disk, the rest
# generated: 2.4 GB of parts).  Their 33 GB of images go to device nodes
# like /dev/null made at the images' names under --out, so that the run
# needs no room for them: as root only (elsewhere that case is left out).
# The single form ends with status 255, at which xargs stops: each of its
# processes runs under sh -c '...; true'; the same xargs of sh -c true
# alone is timed too, to show what the shells and the process starts cost.
# Needs hyperfine and GNU time (apt-get install hyperfine time).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTREVOK_BENCH=ON -DTREVOK_BUILD_TESTS=ON >/dev/null
cmake --build build/bench --target trevok bench_floor_all make_collection >/dev/null
trevok=$PWD/build/bench/trevok
floor=$PWD/build/bench/bench/bench_floor_all
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/build/bench/bench/make_collection" big 2000 big.list
"$OLDPWD/build/bench/bench/make_collection" small 20 small.list
# The same archives, the first of each folder, then the second of each...
awk -F/ '{ n[$2]++; print n[$2] "\t" $0 }' big.list | sort -s -n -k1,1 | cut -f2 >turns.list

clean='find big -name "*.g64" -delete; rm -f s.csv'
hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "$clean" --export-json times.json -i \
  "$trevok --all --summary=s.csv big" \
  "xargs -P $jobs -n 1 sh -c '$trevok \"\$0\" >/dev/null; true' < big.list" \
  "$floor $jobs big.list" \
  "xargs -P $jobs -n 1 sh -c true < big.list" \
  "$floor $jobs turns.list hash" \
  "$trevok --all big" >/dev/null 2>&1
peak() { /usr/bin/time -f %M "$@" >/dev/null 2>time.txt || true; tail -n 1 time.txt; }
eval "$clean"
m_big=$(peak "$trevok" --all --jobs=8 --summary=s.csv big)
rows=$(($(wc -l <s.csv) - 1))
m_small=$(peak "$trevok" --all --jobs=8 --summary=s.csv small)
m_many=0
if [ "$(id -u)" = 0 ]; then
  rm -rf big small
  "$OLDPWD/build/bench/bench/make_collection" many 100000 many.list 1
  python3 - <<'PY'
import os
for line in open("many.list"):
    p = line.strip()
    d = os.path.join("many-out", os.path.relpath(os.path.dirname(p), "many"))
    os.makedirs(d, exist_ok=True)
    os.mknod(os.path.join(d, os.path.basename(p) + ".g64"), 0o666 | 0o020000, os.makedev(1, 3))
PY
  m_many=$(peak "$trevok" --all --jobs=8 --summary=many.csv --out=many-out many)
  if [ "$(($(wc -l <many.csv) - 1))" != 100000 ]; then
    echo "the summary of 100,000 archives has $(($(wc -l <many.csv) - 1)) rows" >&2
    exit 1
  fi
fi
python3 - "$jobs" "$m_big" "$m_small" "$rows" "$m_many" <<'PY'
import json, sys
jobs, m_big, m_small, rows, m_many = sys.argv[1:]
r = json.load(open("times.json"))["results"]
t, x, f, sh, fh, tp = (r[i]["median"] for i in range(6))
for i in (0, 1, 2, 4, 5):
    if any(code != 0 for code in r[i].get("exit_codes", [])):
        sys.exit(f"{r[i]['command']}: a run failed")
if rows != "2000":
    sys.exit(f"the summary has {rows} rows")
print(f"2,000 archives, {jobs} processors (medians of {len(r[0]['times'])} runs):")
print(f"  trevok --all --summary: {t:.3f} s ({2000 / t:.0f} archives/s)")
print(f"  xargs -P {jobs} trevok:      {x:.3f} s, {x / t:.1f} times trevok --all")
print(f"    (xargs -P {jobs} sh -c true alone: {sh:.3f} s)")
print(f"  trevok --all (no summary):  {tp:.3f} s")
print(f"  C floor, {jobs} threads:    {f:.3f} s, trevok --all without a summary {tp / f:.2f} times it (goal: within 1.25)")
print(f"    the floor hashing as the summary must: {fh:.3f} s, trevok --all --summary {t / fh:.2f} times it (goal: within 1.15)")
print(f"peak memory, --jobs=8: {int(m_big) / 1024:.1f} MiB for 2,000 archives, {int(m_small) / 1024:.1f} MiB for 20")
if m_many != "0":
    print(f"  {int(m_many) / 1024:.1f} MiB for 100,000 small archives (goal: under 64 MiB)")
else:
    print("  100,000 small archives: left out (their images' device nodes need root)")
PY
