#!/usr/bin/env bash
# Runs the analyzer benchmarks in a Release build and times the reference decoder (djpeg from
# libjpeg-turbo-progs) on the same 6000x4000 JPEG in the same run, so the decode-test figure has
# a peer next to it.
#   scripts/bench_analyzers.sh [RUNS]     RUNS: djpeg runs to take the median of (default 10)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
runs=${1:-10}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target bench_analyzers >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
picture=$work/large.jpg

"$dir/bin/bench_analyzers" --write-jpeg="$picture" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
echo
bytes=$(stat -c %s "$picture")
times=()
djpeg -outfile /dev/null "$picture"  # warm-up
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  djpeg -outfile /dev/null "$picture"
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
awk -v us="$median" -v b="$bytes" -v n="$runs" 'BEGIN {
  printf "djpeg -outfile /dev/null (6000x4000, %d bytes): median of %d runs %.1f ms, %.1f MB/s, %.1f Mpixel/s\n",
         b, n, us / 1000, b / us, 24e6 / us }'
