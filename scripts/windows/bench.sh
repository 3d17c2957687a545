#!/usr/bin/env bash
# Measures the Windows module's speed next to the native build's, in one run: the
# FullChain benchmarks (processBlock, 512-sample stereo blocks) of the native program
# and of the cross-built one under Wine, one after the other, pinned to the same core.
# Prints, for each case, the real-time factor (CPU time / audio time) of both as the
# least of the repetitions and, in brackets, their median, and the ratio of the leasts.
#
# Usage: bench.sh [Windows build folder] [native build folder]
#        (defaults: build/windows and build; both built beforehand)
# QUORVANE_BENCH_FILTER (default FullChain), QUORVANE_BENCH_REPETITIONS (default 10),
# QUORVANE_BENCH_CORE (default: the last core).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="$(cd "${1:-${QUORVANE_WINDOWS_BUILD_DIR:-$repo/build/windows}}" && pwd)"
native="$(cd "${2:-${QUORVANE_BUILD_DIR:-$repo/build}}" && pwd)"
filter="${QUORVANE_BENCH_FILTER:-FullChain}"
repetitions="${QUORVANE_BENCH_REPETITIONS:-10}"
core="${QUORVANE_BENCH_CORE:-$(( $(nproc) - 1 ))}"

native_exe="$native/bench/quorvane_benchmarks"
windows_exe="$work/module/bench/quorvane_benchmarks.exe"
[ -x "$native_exe" ] || { echo "error: no native $native_exe" >&2; exit 1; }
[ -f "$windows_exe" ] || { echo "error: no $windows_exe (run scripts/windows/build.sh first)" >&2; exit 1; }

out="$work/bench"
mkdir -p "$out"
args=(--benchmark_filter="$filter" --benchmark_repetitions="$repetitions"
      --benchmark_report_aggregates_only=true --benchmark_format=json)

echo "pinned to core $core, $repetitions repetitions of $filter"
echo "native: $native_exe"
taskset -c "$core" "$native_exe" "${args[@]}" >"$out/native.json"

# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
wine_env_enter_windowless "$work/wineprefix"
echo "Windows module, under Wine: $windows_exe"
# Wine's own start-up (its server, the prefix) is outside the timed loops.
taskset -c "$core" "$wine_bin" "$windows_exe" "${args[@]}" 2>/dev/null | tr -d '\r' >"$out/windows.json"
wine_env_stop

python3 - "$out/native.json" "$out/windows.json" <<'PY'
import json, sys

def figures(path):
    runs = json.load(open(path))["benchmarks"]
    result = {}
    for r in runs:
        if r.get("run_type") != "aggregate" or "rtf" not in r:
            continue
        result.setdefault(r["run_name"], {})[r["aggregate_name"]] = r["rtf"]
    return result

native, windows = figures(sys.argv[1]), figures(sys.argv[2])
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
