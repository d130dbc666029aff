#!/usr/bin/env bash
# Whole-process benchmark: trevok converting an archive beside the floor, a
# C program that only reads the same six part files into one buffer, prints
# one line per track and writes 333744 bytes in the image's 45 pieces (the
# least any program could do for the job).  For the sample archive and a
# full 40-track one: the median wall-time ratio (hyperfine, paired runs),
# the peak memory of both, and callgrind's instruction totals (which do not
# depend on the machine's load).
# Needs hyperfine, GNU time and valgrind (apt-get install hyperfine time valgrind).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTREVOK_BENCH=ON -DTREVOK_BUILD_TESTS=ON >/dev/null
cmake --build build/bench --target trevok bench_floor bench_floor_g64 web_fixtures >/dev/null
trevok=$PWD/build/bench/trevok
floor=$PWD/build/bench/bench/bench_floor
floor_g64=$PWD/build/bench/bench/bench_floor_g64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/tests/tools/web_fixtures "$work/fixtures" >/dev/null
cp examples/*!!sample.prg "$work/fixtures/forty/"*!!forty.prg "$work/"
cd "$work"

for archive in sample forty; do
  hyperfine -N --warmup 20 --runs 300 --export-json times.json \
    "$trevok $archive out.g64" "$floor $archive floor.g64" -i >/dev/null 2>&1
  median() { python3 -c "import json,sys; r=json.load(open('times.json'))['results'][$1]; print(r['median'])"; }
  t=$(median 0)
  f=$(median 1)
  peak() { /usr/bin/time -f %M "$@" >/dev/null 2>time.txt || true; tail -n 1 time.txt; }
  mt=$(peak "$trevok" $archive out.g64)
  mf=$(peak "$floor" $archive floor.g64)
  calls() { valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.txt || true; sed -n 's/.*Collected : //p' cg.txt; }
  it=$(calls "$trevok" $archive out.g64)
  if=$(calls "$floor" $archive floor.g64)
  python3 - "$archive" "$t" "$f" "$mt" "$mf" "$it" "$if" <<'PY'
import sys
name, t, f, mt, mf, it, i_f = sys.argv[1:]
t, f = float(t), float(f)
print(f"{name}: wall time (median) trevok {t*1e3:.3f} ms, floor {f*1e3:.3f} ms, ratio {t/f:.2f}")
print(f"{name}: peak memory trevok {mt} KiB, floor {mf} KiB, difference {int(mt) - int(mf)} KiB")
print(f"{name}: instructions (callgrind) trevok {int(it):,}, floor {int(i_f):,}, ratio {int(it)/int(i_f):.2f}")
PY
done

# Reading images: --verify beside the same conversion without it, and a G64
# read into a D64 (trevok --d64 IMAGE.g64) beside its floor, a C program
# that reads the image file and writes a D64's 174848 bytes.  Each pair
# twice: writing over the last run's files, and writing new ones (the last
# run's removed before each run, untimed).  Over an existing file, ext4
# writes the new one's blocks out when it is closed or renamed into place,
# and the next run's truncation waits for that writing: time that is the
# file system's, in both commands of a pair.
ratio() { # the wall-time ratio of the second command to the first
  # Ten rounds of 30 runs of each, the two in turn and each round in the
  # other order, so that the machine's load drifts over both alike: the
  # median of the rounds' ratios (of their medians), and their range.
  for round in 0 1 2 3 4 5 6 7 8 9; do
    if ((round % 2 == 0)); then first=$1 second=$2; else first=$2 second=$1; fi
    hyperfine -N --warmup 10 --runs 30 --export-json round$round.json ${3:+--prepare "$3"} "$first" "$second" -i >/dev/null 2>&1
  done
  python3 - "$1" <<'PY'
import json, statistics, sys
rounds = []
for k in range(10):
    r = json.load(open(f"round{k}.json"))["results"]
    a, b = (r[0], r[1]) if r[0]["command"] == sys.argv[1] else (r[1], r[0])
    rounds.append((a["median"], b["median"]))
ratios = sorted(b / a for a, b in rounds)
a = statistics.median(x for x, _ in rounds)
b = statistics.median(y for _, y in rounds)
print(f"{b*1e3:.3f} ms beside {a*1e3:.3f} ms, ratio {statistics.median(ratios):.2f} (rounds {ratios[0]:.2f} to {ratios[-1]:.2f})")
PY
}
for archive in sample forty; do
  "$trevok" $archive $archive.g64 >/dev/null || true
  for fresh in "" "rm -f out.g64 read.d64 floor.d64"; do
    how=${fresh:+new files}
    how=${how:-over the last run\'s files}
    echo "$archive, $how: --verify (goal: ratio 1.30 at most): $(ratio "$trevok $archive out.g64" "$trevok --verify $archive out.g64" "$fresh")"
    echo "$archive, $how: --d64 IMAGE.g64 beside the floor (goal: ratio 1.50 at most): $(ratio "$floor_g64 $archive.g64 floor.d64" "$trevok --d64=read.d64 $archive.g64" "$fresh")"
  done
done

# Merging three reads of a 40-track disk (three copies of its archive)
# beside converting one of them.
for k in 2 3; do
  for p in 1 2 3 4 5 6; do cp "$p!!forty.prg" "$p!!forty$k.prg"; done
done
echo "forty, three reads: --merge beside one conversion (goal: ratio 3.00 at most): $(ratio "$trevok forty out.g64" "$trevok --merge=merged.g64 forty forty2 forty3")"
