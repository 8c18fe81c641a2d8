#!/usr/bin/env bash
# Builds and runs one of the benchmarks:
#
#   bench/run.sh reader   the record I/O layer's reader against the floor, on 10^6 records
#   bench/run.sh run      whole file8b runs against the floor, on 10^6 and 10^7 records, and
#                         at 10^7 at 1, 2, 4, 8 threads and every core
#   bench/run.sh run --huge   the same and 10^8 records too (a file of about 4 GB, made
#                         for the run and removed after it)
#
# The build is a Release one in build-bench at the top of the work tree, configured with
# FILE8B_BENCH=ON; only the targets the benchmark needs are built.  The point data goes to a
# temporary folder that is removed at the end, whatever happens.  The benchmark's own lines
# come last, its figures being its last lines.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
mode=${1:-}
huge=${2:-}
case $mode in
  reader | run) ;;
  *)
    echo "usage: bench/run.sh reader|run [--huge]" >&2
    exit 2
    ;;
esac
sizes=()
case $huge in
  "") ;;
  --huge) sizes=(--sizes 1000000,10000000,100000000) ;;
  *)
    echo "usage: bench/run.sh reader|run [--huge]" >&2
    exit 2
    ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a build step with its output in a log, shown only when the step fails.
quietly() {
  local what=$1
  shift
  if ! "$@" >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    echo "bench/run.sh: $what failed" >&2
    return 1
  fi
}

jobs=$(nproc)
quietly "configuring $build" \
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFILE8B_BENCH=ON

# The 4000 cells of the runs: 80 x 50 cells of 125 m.
grid=(320062.5 6841062.5 125 80 50)

if [ "$mode" = reader ]; then
  quietly "building reader_bench" \
    cmake --build "$build" -j"$jobs" --target reader_bench gen_points
  echo "built reader_bench and gen_points in $build"
  "$build/bench/gen_points" 1000000 "$work/points.dat" --grid "${grid[@]}"
  "$build/bench/reader_bench" "$work/points.dat" 7
else
  quietly "building run_bench" \
    cmake --build "$build" -j"$jobs" --target run_bench file8b gen_points floor_read
  echo "built run_bench, file8b, gen_points and floor_read in $build"
  rescan=()
  if cmake --build "$build" -j"$jobs" --target file8b_rescan >"$work/rescan.log" 2>&1; then
    echo "built file8b_rescan in $build"
  else
    echo "file8b_rescan did not build (the target is missing or failed); no rescan reference"
    rescan=(--no-rescan)
  fi
  "$build/bench/run_bench" "$work" "${rescan[@]}" "${sizes[@]}"
fi
