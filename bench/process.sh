#!/usr/bin/env bash
# Whole-process benchmark: trevok converting the sample archive beside a floor
# that only reads the same six part files and writes 333744 bytes.  Prints
# the median wall-time ratio, the peak memory of both, and callgrind's
# instruction totals (which do not depend on the machine's load).
# Needs hyperfine, GNU time and valgrind (apt-get install hyperfine time valgrind).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTREVOK_BENCH=ON -DTREVOK_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target trevok bench_floor bench_trevok >/dev/null
trevok=$PWD/build/bench/trevok
floor=$PWD/build/bench/bench/bench_floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/*!!sample.prg "$work/"
cd "$work"

hyperfine -N --warmup 20 --runs 300 --export-json times.json \
  "$trevok sample out.g64" "$floor sample floor.g64" -i >/dev/null 2>&1
median() { python3 -c "import json,sys; r=json.load(open('times.json'))['results'][$1]; print(r['median'])"; }
t=$(median 0)
f=$(median 1)
archive=$(cat *!!sample.prg | wc -c)
peak() { /usr/bin/time -f %M "$@" >/dev/null 2>time.txt || true; tail -n 1 time.txt; }
mt=$(peak "$trevok" sample out.g64)
mf=$(peak "$floor" sample floor.g64)
calls() { valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.txt || true; sed -n 's/.*Collected : //p' cg.txt; }
it=$(calls "$trevok" sample out.g64)
if=$(calls "$floor" sample floor.g64)
python3 - "$t" "$f" "$mt" "$mf" "$archive" "$it" "$if" <<'PY'
import sys
t, f, mt, mf, archive, it, i_f = sys.argv[1:]
t, f = float(t), float(f)
print(f"wall time (median): trevok {t*1e3:.3f} ms, floor {f*1e3:.3f} ms, ratio {t/f:.2f}")
print(f"peak memory: trevok {mt} KiB, floor {mf} KiB, floor + archive {int(mf) + int(archive)//1024} KiB,"
      f" trevok - (floor + archive) = {int(mt) - int(mf) - int(archive)//1024} KiB")
print(f"instructions (callgrind): trevok {it}, floor {i_f}, ratio {int(it)/int(i_f):.2f}")
PY
