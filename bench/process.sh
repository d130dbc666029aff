#!/usr/bin/env bash
# Whole-process benchmark: trevok converting an archive beside two floors,
# C programs that only read the same six part files into one buffer, print
# one line per track and write 333744 bytes in the image's 45 pieces (the
# least any program could do for the job): bench/floor.c from a buffer of
# the whole image, bench/floor_lean.c from one track block, as trevok now
# writes a plain conversion.  For the sample archive, a disk that Debian's
# cc1541 makes of six files of 1.5 to 54 KB, and a full 40-track archive:
# the wall-time ratios (hyperfine, paired runs in rounds), the peak memory,
# and callgrind's instruction totals (which do not depend on the machine's
# load).
# Needs hyperfine, GNU time, valgrind and cc1541 (apt-get install hyperfine time valgrind cc1541).
# On a machine others load, TREVOK_BENCH_PREFIX="chrt -f 50 taskset -c 7"
# (as root) runs each timed pair at a real-time priority on one processor.
# The program timed is the portable build's, the one that loads libc
# alone; the release build's, which loads the system's shared libraries
# as Debian's package does, is counted beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTREVOK_BENCH=ON -DTREVOK_BUILD_TESTS=ON >/dev/null
cmake --build build/bench --target trevok bench_floor bench_floor_lean bench_floor_g64 web_fixtures make_sixpack >/dev/null
cmake -S . -B build/bench-portable -DCMAKE_BUILD_TYPE=Release -DTREVOK_PORTABLE=ON >/dev/null
cmake --build build/bench-portable --target trevok >/dev/null
trevok=$PWD/build/bench-portable/trevok
trevok_shared=$PWD/build/bench/trevok
floor=$PWD/build/bench/bench/bench_floor
floor_lean=$PWD/build/bench/bench/bench_floor_lean
floor_g64=$PWD/build/bench/bench/bench_floor_g64
make_sixpack=$PWD/build/bench/tests/tools/make_sixpack
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/tests/tools/web_fixtures "$work/fixtures" >/dev/null
cp examples/*!!sample.prg "$work/fixtures/forty/"*!!forty.prg "$work/"
cd "$work"

# The cc1541 disk: six files of 1.5 to 54 KB, their bytes a fixed pattern
# each (as tests/fixtures/make-fixtures.sh makes its files), into a D64,
# then into a Sixpack archive by the test suite's builder.
pattern() { # name size seed
  LC_ALL=C awk -v n="$2" -v s="$3" 'BEGIN { x = s; for (i = 0; i < n; i++) { x = (x * 75 + 74) % 65537; printf "%c", x % 256 } }' >"$1"
}
files=()
for disk in one:1500:11 two:4000:12 three:9000:13 four:17000:14 five:30000:15 six:54000:16; do
  IFS=: read -r name size seed <<<"$disk"
  pattern "data-$name" "$size" "$seed"
  files+=(-f "$name" -w "data-$name")
done
cc1541 -q -n "six files" -i "sf" "${files[@]}" six.d64
"$make_sixpack" six.d64 six . >/dev/null

ratio() { # the wall-time ratio of the second command to the first
  # Ten rounds of 30 runs of each, the two in turn and each round in the
  # other order, so that the machine's load drifts over both alike: the
  # median of the rounds' ratios (of their medians), and their range.
  for round in 0 1 2 3 4 5 6 7 8 9; do
    if ((round % 2 == 0)); then first=$1 second=$2; else first=$2 second=$1; fi
    # shellcheck disable=SC2086 # a prefix of words, as given
    ${TREVOK_BENCH_PREFIX:-} hyperfine -N --warmup 10 --runs 30 --export-json round$round.json ${3:+--prepare "$3"} \
      "$first" "$second" -i >/dev/null 2>&1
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

for archive in sample six forty; do
  "$trevok" $archive out.g64 >/dev/null || true # the image is written over in every timed run
  "$floor" $archive floor.g64 >/dev/null
  "$floor_lean" $archive lean.g64 >/dev/null
  echo "$archive: wall time beside the floor: $(ratio "$floor $archive floor.g64" "$trevok $archive out.g64")"
  echo "$archive: wall time beside the leanest floor (goal: ratio 1.10 at most): $(ratio "$floor_lean $archive lean.g64" "$trevok $archive out.g64")"
  peak() { /usr/bin/time -f %M "$@" >/dev/null 2>time.txt || true; tail -n 1 time.txt; }
  calls() { valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.txt || true; sed -n 's/.*Collected : //p' cg.txt; }
  python3 - "$archive" "$(peak "$trevok" $archive out.g64)" "$(peak "$floor" $archive floor.g64)" \
    "$(peak "$floor_lean" $archive lean.g64)" "$(calls "$trevok" $archive out.g64)" \
    "$(calls "$floor" $archive floor.g64)" "$(calls "$floor_lean" $archive lean.g64)" \
    "$(calls "$trevok_shared" $archive out.g64)" <<'PY'
import sys
name, mt, mf, ml, it, i_f, il, ish = sys.argv[1:]
goal = {"sample": " (goal: 450,000 at most)", "six": " (goal: 400,000 at most)"}.get(name, "")
print(f"{name}: peak memory trevok {mt} KiB, floor {mf} KiB, leanest floor {ml} KiB")
print(f"{name}: instructions (callgrind) trevok {int(it):,}{goal}, floor {int(i_f):,}, leanest floor {int(il):,};"
      f" the release build on the shared libraries {int(ish):,}")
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
for archive in sample forty; do
  "$trevok" $archive $archive.g64 >/dev/null || true
  for fresh in "" "rm -f out.g64 read.d64 floor.d64"; do
    how=${fresh:+new files}
    how=${how:-over the last run\'s files}
    echo "$archive, $how: --verify (goal: ratio 1.30 at most): $(ratio "$trevok $archive out.g64" "$trevok --verify $archive out.g64" "$fresh")"
    echo "$archive, $how: --d64 IMAGE.g64 beside the floor (goal: ratio 1.50 at most): $(ratio "$floor_g64 $archive.g64 floor.d64" "$trevok --d64=read.d64 $archive.g64" "$fresh")"
  done
done

# The files out of a disk: --extract beside the same conversion without it,
# for the cc1541 disk's six files (each run into a folder made anew, the
# last run's removed untimed, as --extract writes no file over another).
echo "six, --extract: beside the conversion alone (goal: ratio 1.30 at most): $(ratio "$trevok six out.g64" "$trevok --extract=six.files six out.g64" "rm -rf six.files")"

# Merging three reads of a 40-track disk (three copies of its archive)
# beside converting one of them.
for k in 2 3; do
  for p in 1 2 3 4 5 6; do cp "$p!!forty.prg" "$p!!forty$k.prg"; done
done
echo "forty, three reads: --merge beside one conversion (goal: ratio 3.00 at most): $(ratio "$trevok forty out.g64" "$trevok --merge=merged.g64 forty forty2 forty3")"
