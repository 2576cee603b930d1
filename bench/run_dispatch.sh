#!/usr/bin/env bash
# Builds the dispatch benchmark, runs it once and
# prints each dispatch as a ratio to the direct call and to decoding alone,
# measured in the same run; then, per route of the offers feature, the time of
# a request and its ratio to reading its body plus writing its answer alone.
set -euo pipefail
cd "$(dirname "$0")/.."
# The first argument names the preset: the native optimised build by default,
# or the 32-bit product build (linux-x86), which runs natively where the kernel
# runs 32-bit programs and under qemu's user-mode emulator elsewhere.
preset=linux-x64-release
if [ $# -gt 0 ] && [[ $1 != -* ]]; then preset=$1; shift; fi
bash scripts/bootstrap.sh >/dev/null
bash bench/say_how_it_runs.sh "$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" --target ktx-bench-dispatch
out=build/$preset/bench/dispatch_bench.json
mkdir -p "$(dirname "$out")"
build/$preset/bin/ktx-bench-dispatch --benchmark_repetitions=7 \
  --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out" --benchmark_out_format=json "$@"

python3 - "$out" <<'PY'
import json, sys
median = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate" and b["aggregate_name"] == "median":
        median[b["run_name"]] = b["cpu_time"]
def ratio(a, b):
    return f"{median[a] / median[b]:10.1f}" if a in median and b in median else "         -"
print("\nratios of medians (same run)")
for shape in ("none", "fifty-offers"):
    base = f"dispatch/{shape}"
    print(f"{shape:13} cached/direct {ratio(base + '/cached', base + '/direct')}"
          f"  compiled/cached {ratio(base + '/compiled', base + '/cached')}")
print(f"fifty-offers  cached/decoded {ratio('dispatch/fifty-offers/cached', 'dispatch/fifty-offers/decoded')}")
if "dispatch/none/cached" in median and "dispatch/none/ungated" in median:
    print(f"the gate on a no-argument route: {median['dispatch/none/cached']:.1f} ns with it, "
          f"{median['dispatch/none/ungated']:.1f} ns without "
          f"({median['dispatch/none/cached'] - median['dispatch/none/ungated']:+.1f} ns)")
print("\noffers routes: ns per request, and dispatch / (read body + write answer)")
for route in ("status", "themed", "offers", "reveal-id", "reveal-list", "purchase-id",
              "purchase-list"):
    base = f"offers/{route}"
    if base + "/dispatch" not in median or base + "/write" not in median:
        continue
    alone = median[base + "/write"] + median.get(base + "/read", 0)
    print(f"  {route:15}{median[base + '/dispatch']:10.0f} ns"
          f"{median[base + '/dispatch'] / alone:10.2f}")
print(f"route compile regex/pattern {ratio('route/compile/regex', 'route/compile/pattern')}"
      f"  regex/no-argument dispatch {ratio('route/compile/regex', 'dispatch/none/cached')}")
PY
