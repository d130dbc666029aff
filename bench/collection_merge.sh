#!/usr/bin/env bash
# The collection form with --merge beside the same run without it: a
# generated collection of 2,000 archives that are reads of one disk three
# at a time (bench/make_collection's READS; each read with a data block
# checksum broken at sectors of its own, in folders of 99), converted by
# trevok --all --summary into 2,000 images, and merged by trevok --all
# --merge --summary into 667 sound ones.  Timed in rounds of paired runs
# (hyperfine), the two in turn and each round in the other order, so that
# the machine's load drifts over both alike; the outputs of the last run
# removed before each (untimed).  The figure is the median of the rounds'
# ratios; the goal, at most 1.5.  Then the peak memory of both with 8 jobs.
# JOBS=N gives the timed runs --jobs=N (by default as many as the
# processors), PEAK_JOBS=N the measured ones.
# Needs hyperfine and GNU time (apt-get install hyperfine time).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTREVOK_BENCH=ON -DTREVOK_BUILD_TESTS=ON >/dev/null
cmake --build build/bench --target trevok make_collection >/dev/null
trevok=$PWD/build/bench/trevok
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/build/bench/bench/make_collection" threes 2000 threes.list 0 3

clean='find threes -name "*.g64" -delete; rm -f s.csv'
jobs=${JOBS:-$(nproc)}
plain="$trevok --all --jobs=$jobs --summary=s.csv threes"
merged="$trevok --all --jobs=$jobs --merge --summary=s.csv threes"
rounds=${ROUNDS:-6}
for ((round = 0; round < rounds; round++)); do
  if ((round % 2 == 0)); then first=$plain second=$merged; else first=$merged second=$plain; fi
  hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "$clean" --export-json "round$round.json" \
    "$first" "$second" >/dev/null 2>&1
done
peak() { /usr/bin/time -f %M "$@" >/dev/null 2>time.txt || true; tail -n 1 time.txt; }
eval "$clean"
m_plain=$(peak "$trevok" --all --jobs="${PEAK_JOBS:-8}" --summary=s.csv threes)
eval "$clean"
m_merged=$(peak "$trevok" --all --jobs="${PEAK_JOBS:-8}" --merge --summary=s.csv threes)
images=$(find threes -name "*.g64" | wc -l)
rows=$(($(wc -l <s.csv) - 1))
python3 - "$rounds" "$m_plain" "$m_merged" "$images" "$rows" "$plain" "$jobs" "${PEAK_JOBS:-8}" <<'PY'
import json, statistics, sys
rounds, m_plain, m_merged, images, rows, plain = sys.argv[1:7]
ratios, times = [], {"plain": [], "merge": []}
for i in range(int(rounds)):
    r = json.load(open(f"round{i}.json"))["results"]
    by = {("plain" if x["command"] == plain else "merge"): x for x in r}
    for name, x in by.items():
        if any(code != 0 for code in x.get("exit_codes", [])):
            sys.exit(f"{x['command']}: a run failed")
        times[name].append(x["median"])
    ratios.append(by["merge"]["median"] / by["plain"]["median"])
if (images, rows) != ("667", "2667"):
    sys.exit(f"--merge wrote {images} images and {rows} rows, not 667 and 2667")
t, m = statistics.median(times["plain"]), statistics.median(times["merge"])
print(f"2,000 archives, reads of 667 disks, {sys.argv[7]} jobs (medians of {rounds} rounds):")
print(f"  trevok --all --summary:         {t:.3f} s")
print(f"  trevok --all --merge --summary: {m:.3f} s, {statistics.median(ratios):.2f} times it "
      f"(rounds {min(ratios):.2f} to {max(ratios):.2f}; goal: at most 1.5)")
print(f"peak memory, --jobs={sys.argv[8]}: {int(m_plain) / 1024:.1f} MiB without --merge, "
      f"{int(m_merged) / 1024:.1f} MiB with it")
PY
