#!/usr/bin/env bash
# Collection benchmark: a generated collection of 2,000 archives (35 and 40
# tracks, every tenth damaged), converted side by side by trevok --all with
# a summary, by one trevok process per archive under xargs -P with as many
# processes as processors, and by the C floor (bench/floor_all.c: the six
# parts read and 333744 bytes written for each archive, as many threads);
# the same floor hashing as the summary must (SHA-1 of each image, SHA-1 and
# CRC32 of a D64's bytes), taking the folders in turn as trevok does (with
# the hashing, its threads otherwise meet in one folder at a time), beside it;
# then trevok --all --summary with a DAT of 100,000 entries of the D64's
# sizes, none of them a disk of the collection (goal: at most 10% more);
# then trevok's peak memory with 8 jobs for 2,000 archives and for 20.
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

# A Logiqx DAT of 100,000 games, a rom each, of the sizes a D64 has.
python3 - <<'PY'
import random
r = random.Random(1541)
with open("big.dat", "w") as f:
    f.write('<?xml version="1.0"?>\n<datafile><header><name>Bench</name></header>\n')
    for i in range(100000):
        size = (174848, 175531, 196608)[i % 3]
        f.write(f'<game name="Game {i} (1985)(Publisher)"><description>Game {i}</description>'
                f'<rom name="Game {i} (1985)(Publisher).d64" size="{size}" crc="{r.getrandbits(32):08x}" '
                f'md5="{r.getrandbits(128):032x}" sha1="{r.getrandbits(160):040x}"/></game>\n')
    f.write("</datafile>\n")
PY

clean='find big -name "*.g64" -delete; rm -f s.csv'
hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "$clean" --export-json times.json -i \
  "$trevok --all --summary=s.csv big" \
  "xargs -P $jobs -n 1 sh -c '$trevok \"\$0\" >/dev/null; true' < big.list" \
  "$floor $jobs big.list" \
  "xargs -P $jobs -n 1 sh -c true < big.list" \
  "$floor $jobs turns.list hash" \
  "$trevok --all --summary=s.csv --dat=big.dat big" >/dev/null 2>&1
peak() { /usr/bin/time -f %M "$@" >/dev/null 2>time.txt || true; tail -n 1 time.txt; }
eval "$clean"
m_big=$(peak "$trevok" --all --jobs=8 --summary=s.csv big)
rows=$(($(wc -l <s.csv) - 1))
m_small=$(peak "$trevok" --all --jobs=8 --summary=s.csv small)
python3 - "$jobs" "$m_big" "$m_small" "$rows" <<'PY'
import json, sys
jobs, m_big, m_small, rows = sys.argv[1:]
r = json.load(open("times.json"))["results"]
t, x, f, sh, fh, td = (r[i]["median"] for i in range(6))
for i in (0, 1, 2, 4, 5):
    if any(code != 0 for code in r[i].get("exit_codes", [])):
        sys.exit(f"{r[i]['command']}: a run failed")
if rows != "2000":
    sys.exit(f"the summary has {rows} rows")
print(f"2,000 archives, {jobs} processors (medians of {len(r[0]['times'])} runs):")
print(f"  trevok --all --summary: {t:.3f} s ({2000 / t:.0f} archives/s)")
print(f"  xargs -P {jobs} trevok:      {x:.3f} s, {x / t:.1f} times trevok --all (goal: at least 5)")
print(f"    (xargs -P {jobs} sh -c true alone: {sh:.3f} s)")
print(f"  C floor, {jobs} threads:    {f:.3f} s, trevok --all {t / f:.2f} times it (goal: within 1.5)")
print(f"    (the floor hashing as the summary must: {fh:.3f} s, trevok --all {t / fh:.2f} times it)")
print(f"  trevok --all --summary --dat (100,000 entries): {td:.3f} s, {100 * (td / t - 1):+.0f}% (goal: +10% at most)")
print(f"peak memory, --jobs=8: {int(m_big) / 1024:.1f} MiB for 2,000 archives, {int(m_small) / 1024:.1f} MiB for 20 (goal: under 64 MiB)")
PY
