#!/usr/bin/env bash
# fuzz/run.sh SECONDS: builds the fuzz targets in build-fuzz, replays every reproducer in
# fuzz/findings/ and runs each target for SECONDS seconds.
#
# A reproducer is run once by the target its file name starts with ("fuzz_format-..." by
# fuzz_format); one that does not run clean, or names no target, stops the script before any
# fuzzing with a non-zero status, so that a fixed finding cannot come back unnoticed.
#
# Each target starts from a scratch copy of its seeds (fuzz/corpus/<target>/ is read, never
# written), with a 10 s time-out per input, a 2 GiB memory limit and inputs of at most 64 KiB.
# Inputs that crash, hang, run out of memory or contradict the manual go to
# build-fuzz/artifacts/.  Prints the number of inputs each target executed; exits non-zero
# when any target reported a finding.
#
# Environment: FUZZ_JOBS (parallel runs, default: all targets at once), FUZZ_BUILD_JOBS
# (parallel compiles, default: every core), FILE8B_FUZZ_SKIP
# (findings to steer around, see fuzz/harness.hpp).
set -uo pipefail

seconds=${1:?usage: fuzz/run.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
# Every fuzz/fuzz_*.cpp is a target.
targets=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  targets+=("$name")
done

mkdir -p "$build"
configure() {
  cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DFILE8B_TOOLS=OFF -DFILE8B_TESTS=OFF \
    -DFILE8B_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all >"$build/configure.log" 2>&1
}
# Another folder may be in the middle of an edit: try the configuration a few times.
for attempt in 1 2 3 4 5; do
  if configure; then break; fi
  if [ "$attempt" = 5 ]; then
    cat "$build/configure.log" >&2
    echo "fuzz: cannot configure $build" >&2
    exit 1
  fi
  echo "fuzz: configuration failed, trying again in 30 s" >&2
  sleep 30
done
if ! cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"; then
  echo "fuzz: cannot build the fuzz targets" >&2
  exit 1
fi

artifacts=$build/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=0:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# The reproducers first: each with the target whose name is the longest prefix of its own.
replay_failed=0
for finding in "$root"/fuzz/findings/*; do
  [ -f "$finding" ] || continue
  name=$(basename "$finding")
  target=""
  for t in "${targets[@]}"; do
    case $name in
      "$t"-*) if [ "${#t}" -gt "${#target}" ]; then target=$t; fi ;;
    esac
  done
  if [ -z "$target" ]; then
    echo "fuzz: replay $name: no target named by its prefix"
    replay_failed=1
    continue
  fi
  if "$build/fuzz/$target" "$finding" >"$work/replay.log" 2>&1; then
    echo "fuzz: replay $name with $target: clean"
  else
    echo "fuzz: replay $name with $target: REPRODUCES (exit status $?)"
    grep -E -A12 '^==[0-9]+==ERROR|runtime error|==fuzz finding==|^SUMMARY' "$work/replay.log" |
      head -n 30
    replay_failed=1
  fi
done
if [ "$replay_failed" != 0 ]; then
  echo "fuzz: a reproducer in fuzz/findings/ fails; no fuzzing" >&2
  exit 1
fi

run_target() {
  local target=$1
  mkdir -p "$work/$target"
  "$build/fuzz/$target" "$work/$target" "$root/fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" >"$work/$target.log" 2>&1
  echo $? >"$work/$target.status"
}

jobs=${FUZZ_JOBS:-${#targets[@]}}
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for target in "${targets[@]}"; do
  status=$(cat "$work/$target.status" 2>/dev/null || echo 1)
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -n 1)
  if [ "$status" = 0 ]; then
    echo "fuzz: $target: ${executed:-?} inputs, no finding"
  else
    failed=1
    echo "fuzz: $target: ${executed:-?} inputs, FINDING (exit status $status)"
    # The report: the sanitizer's or the target's own lines, and where the input went.
    grep -E -A12 '^==[0-9]+==ERROR|runtime error|==fuzz finding==|^SUMMARY|Test unit written|^==[0-9]+== ERROR: ' \
      "$work/$target.log" | head -n 60
  fi
done
exit "$failed"
