#!/usr/bin/env bash
# Measures the Windows module's speed next to the native build's, in one run: the
# FullChain benchmarks (processBlock, 512-sample stereo blocks) of the native program
# and of the cross-built one under Wine, pinned to the same core and alternating round
# by round (native, Windows, native, Windows ...), so load from other tenants of the
# machine falls on both alike. Prints, for each case, the real-time factor (CPU time /
# audio time) of both as the least of all repetitions and, in brackets, the median of
# the rounds' medians, and the ratio of the leasts.
#
# Usage: bench.sh [Windows build folder] [native build folder]
#        (defaults: build/windows and build; both built beforehand)
# QUORVANE_BENCH_FILTER (default FullChain), QUORVANE_BENCH_ROUNDS (default 2),
# QUORVANE_BENCH_REPETITIONS per round (default 5, at least 2), QUORVANE_BENCH_CORE (default: the
# last core).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="$(cd "${1:-${QUORVANE_WINDOWS_BUILD_DIR:-$repo/build/windows}}" && pwd)"
native="$(cd "${2:-${QUORVANE_BUILD_DIR:-$repo/build}}" && pwd)"
filter="${QUORVANE_BENCH_FILTER:-FullChain}"
rounds="${QUORVANE_BENCH_ROUNDS:-2}"
repetitions="${QUORVANE_BENCH_REPETITIONS:-5}"
core="${QUORVANE_BENCH_CORE:-$(( $(nproc) - 1 ))}"
# The benchmark library reports its least and median only over repeated runs.
[ "$repetitions" -ge 2 ] 2>/dev/null || { echo "error: QUORVANE_BENCH_REPETITIONS must be 2 or more, not '$repetitions'" >&2; exit 1; }

native_exe="$native/bench/quorvane_benchmarks"
windows_exe="$work/module/bench/quorvane_benchmarks.exe"
[ -x "$native_exe" ] || { echo "error: no native $native_exe" >&2; exit 1; }
[ -f "$windows_exe" ] || { echo "error: no $windows_exe (run scripts/windows/build.sh first)" >&2; exit 1; }

out="$work/bench"
mkdir -p "$out"
args=(--benchmark_filter="$filter" --benchmark_repetitions="$repetitions"
      --benchmark_report_aggregates_only=true --benchmark_format=json)

echo "pinned to core $core: $rounds rounds of $repetitions repetitions of $filter"
echo "native: $native_exe"
echo "Windows module, under Wine: $windows_exe"
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
wine_env_enter_windowless "$work/wineprefix"
rm -f "$out"/native-*.json "$out"/windows-*.json
for round in $(seq 1 "$rounds"); do
  taskset -c "$core" "$native_exe" "${args[@]}" >"$out/native-$round.json"
  # Wine's own start-up (its server, the prefix) is outside the timed loops.
  taskset -c "$core" "$wine_bin" "$windows_exe" "${args[@]}" 2>/dev/null | tr -d '\r' >"$out/windows-$round.json"
  echo "round $round of $rounds done"
done
wine_env_stop

python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys

out, rounds = sys.argv[1], int(sys.argv[2])

def figures(side):
    result = {}
    for r in range(1, rounds + 1):
        per_round = {}
        for run in json.load(open(f"{out}/{side}-{r}.json"))["benchmarks"]:
            if run.get("run_type") == "aggregate" and "rtf" in run:
                per_round.setdefault(run["run_name"], {})[run["aggregate_name"]] = run["rtf"]
        for name, f in per_round.items():
            result.setdefault(name, {"mins": [], "medians": []})
            result[name]["mins"].append(f["min"])
            result[name]["medians"].append(f["median"])
    return {name: {"min": min(f["mins"]), "median": statistics.median(f["medians"])} for name, f in result.items()}

native, windows = figures("native"), figures("windows")
print(f"{'case':34} {'native rtf min (median)':>26} {'Windows rtf min (median)':>26} {'ratio':>7}")
worst = 0.0
for name in native:
    n, w = native[name], windows.get(name)
    if w is None:
        print(f"{name:34} missing in the Windows run")
        continue
    ratio = w["min"] / n["min"]
    worst = max(worst, ratio)
    cell = lambda f: f"{100 * f['min']:.3f} % ({100 * f['median']:.3f} %)"
    print(f"{name:34} {cell(n):>26} {cell(w):>26} {ratio:6.2f}x")
print(f"largest ratio Windows / native: {worst:.2f}x")
PY
