#!/usr/bin/env bash
# Measures the plug-in's speed as a DAW hosts it, the native bundle and the Windows
# module side by side: the raw timing host of tools/hosted-bench, built natively and
# cross-built with mingw-w64, loads each bundle through the VST3 interfaces and times
# IAudioProcessor::process (48 kHz stereo, 512-frame blocks, a few seconds of noise
# per repetition). Both run pinned to the same core, interleaved round by round
# (native, Windows, native, Windows ...), so load from other tenants of the machine
# falls on both alike. Prints, per case, ns per stereo frame and the real-time factor
# of both as the least of all repetitions and, in brackets, their median, and the
# ratio Windows / native of the leasts.
#
# Usage: hosted-bench.sh [Windows build folder] [native build folder]
#        (defaults: build/windows and build; the native build and
#        scripts/windows/build.sh done beforehand)
# QUORVANE_HOSTED_ROUNDS (default 5), QUORVANE_HOSTED_REPETITIONS per round (default
# 10), QUORVANE_HOSTED_SECONDS of noise per repetition (default 3),
# QUORVANE_BENCH_CORE (default: the last core).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="$(cd "${1:-${QUORVANE_WINDOWS_BUILD_DIR:-$repo/build/windows}}" && pwd)"
native="$(cd "${2:-${QUORVANE_BUILD_DIR:-$repo/build}}" && pwd)"
rounds="${QUORVANE_HOSTED_ROUNDS:-5}"
repetitions="${QUORVANE_HOSTED_REPETITIONS:-10}"
seconds="${QUORVANE_HOSTED_SECONDS:-3}"
core="${QUORVANE_BENCH_CORE:-$(( $(nproc) - 1 ))}"
toolchain="$repo/cmake/toolchains/x86_64-w64-mingw32.cmake"

native_bundle="$native/Quorvane_artefacts/Release/VST3/Quorvane.vst3"
windows_bundle="$work/module/Quorvane_artefacts/Release/VST3/Quorvane.vst3"
[ -d "$native_bundle" ] || { echo "error: no native bundle at $native_bundle (build first)" >&2; exit 1; }
[ -f "$windows_bundle/Contents/x86_64-win/Quorvane.vst3" ] || { echo "error: no Windows module in $windows_bundle (run scripts/windows/build.sh first)" >&2; exit 1; }

out="$work/hosted-bench-results"
rm -rf "$out"
mkdir -p "$out"

# --- the two hosts ------------------------------------------------------------------
build_log="$out/build.log"
if ! { cmake --build "$native" --target quorvane-hosted-bench \
       && cmake -S "$repo/tools/hosted-bench" -B "$work/hosted-bench" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WARNINGS_AS_ERRORS=ON \
       && cmake --build "$work/hosted-bench"; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "error: the timing hosts did not build" >&2
  exit 1
fi
native_exe="$native/bin/quorvane-hosted-bench"
windows_exe="$work/hosted-bench/bin/quorvane-hosted-bench.exe"

# --- interleaved rounds ---------------------------------------------------------------
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
wine_env_enter_windowless "$work/wineprefix"
windows_bundle_path="$(wine_path "$windows_bundle")"

args=(--repetitions "$repetitions" --seconds "$seconds")
echo "pinned to core $core: $rounds rounds of $repetitions repetitions, $seconds s of noise each"
echo "native:  $native_exe $native_bundle"
echo "Windows: $windows_exe $windows_bundle_path (under Wine)"
for round in $(seq 1 "$rounds"); do
  taskset -c "$core" "$native_exe" "$native_bundle" "${args[@]}" >"$out/native-$round.txt"
  # Wine's own start-up (its server, the prefix) is outside the timed loops.
  taskset -c "$core" "$wine_bin" "$windows_exe" "$windows_bundle_path" "${args[@]}" 2>"$out/windows-$round.err" \
    | tr -d '\r' >"$out/windows-$round.txt"
  echo "round $round of $rounds done"
done
wine_env_stop

python3 - "$out" "$rounds" <<'PY'
import statistics, sys

out, rounds = sys.argv[1], int(sys.argv[2])
sample_rate = 48000.0

def repetitions(side):
    cases = {}
    for r in range(1, rounds + 1):
        for line in open(f"{out}/{side}-{r}.txt"):
            words = line.split()
            if len(words) == 4 and words[0] == "rep":
                cases.setdefault(words[1], []).append(float(words[3]))
    return cases

native, windows = repetitions("native"), repetitions("windows")
if not native or not windows:
    sys.exit("error: a host reported no repetition (see the files in " + out + ")")

def cell(values):
    least, middle = min(values), statistics.median(values)
    rtf = lambda ns: 100.0 * ns * sample_rate * 1e-9
    return f"{least:8.2f} ({middle:8.2f}) ns  {rtf(least):.4f} %", least

print(f"{'case':12} {'native: least (median) ns/frame, rtf':>40} {'Windows module under Wine':>40} {'ratio':>7}")
worst = 0.0
for name, values in native.items():
    if name not in windows:
        print(f"{name:12} missing in the Windows run")
        continue
    n_text, n_least = cell(values)
    w_text, w_least = cell(windows[name])
    ratio = w_least / n_least
    worst = max(worst, ratio)
    print(f"{name:12} {n_text:>40} {w_text:>40} {ratio:6.2f}x")
print(f"{len(native[next(iter(native))])} repetitions per case and side; largest ratio Windows / native: {worst:.2f}x")
PY
