#!/usr/bin/env bash
# Builds the 64-bit Windows module Quorvane.vst3 with mingw-w64 (Debian's JUCE 7.0.5,
# its native juceaide, static libjpeg/libpng and FFTW from Debian's source packages),
# and from the same build tree the in-process test programs and the benchmarks that
# scripts/windows/run-tests.sh and scripts/windows/bench.sh run under Wine.
#
# Usage: scripts/windows/build.sh [build folder]     (default: build/windows)
# The module lands in <build folder>/module/Quorvane_artefacts/Release/VST3/Quorvane.vst3,
# the platform check program (cmake/WindowsChecks.cmake), the test programs and the
# benchmarks in <build folder>/module (tests/, bench/).
# Set QUORVANE_WINDOWS_SKIP_SETUP=1 to skip the package installation step.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="${1:-${QUORVANE_WINDOWS_BUILD_DIR:-$repo/build/windows}}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
jobs="${QUORVANE_WINDOWS_JOBS:-$(nproc)}"
toolchain="$repo/cmake/toolchains/x86_64-w64-mingw32.cmake"

if [ "${QUORVANE_WINDOWS_SKIP_SETUP:-0}" != "1" ]; then
  "$here/setup.sh"
fi
"$repo/scripts/fetch-fonts.sh"

"$here/build-image-libs.sh" "$work/deps"
"$here/build-fftw.sh" "$work/deps/fftw"
"$here/build-test-libs.sh" "$work/deps/test-libs"

juce_dir="$(dirname "$(find /usr/lib /usr/share -path '*/cmake/JUCE-7.0.5/JUCEConfig.cmake' -print -quit 2>/dev/null)")"
[ -f "$juce_dir/JUCEConfig.cmake" ] || { echo "error: Debian's JUCE 7.0.5 CMake package not found" >&2; exit 1; }

# The framework's headers warn a lot under mingw; the full output goes to a log
# file, and its end is shown when a step fails.
run_logged() {
  local log="$1"; shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "error: failed: $* (full output in $log)" >&2
    exit 1
  fi
}

echo "Windows module: configuring in $work/module"
run_logged "$work/module-configure.log" \
  cmake -S "$repo" -B "$work/module" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$juce_dir" \
    -DCMAKE_PREFIX_PATH="$work/deps/prefix;$work/deps/fftw/prefix;$work/deps/test-libs/prefix" \
    -DQUORVANE_FOURIER_ENGINE=FFTW \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DQUORVANE_WARNINGS_AS_ERRORS=ON \
    -DQUORVANE_BUILD_TESTS=ON -DQUORVANE_BUILD_TOOLS=OFF -DQUORVANE_BUILD_BENCHMARKS=ON
echo "Windows module: building (log: $work/module-build.log)"
run_logged "$work/module-build.log" \
  cmake --build "$work/module" --parallel "$jobs" --target Quorvane_VST3 quorvane_platform_check \
    quorvane_dsp_tests quorvane_processor_tests quorvane_realtime_tests quorvane_benchmarks quorvane-math-check

bundle="$work/module/Quorvane_artefacts/Release/VST3/Quorvane.vst3"
dll="$bundle/Contents/x86_64-win/Quorvane.vst3"
[ -f "$dll" ] || { echo "error: $dll was not built" >&2; exit 1; }
echo "Windows module: $bundle"
[ -f "$work/module/quorvane_platform_check.exe" ] || { echo "error: the platform check program was not built" >&2; exit 1; }
for program in tests/quorvane_dsp_tests tests/quorvane_processor_tests tests/quorvane_realtime_tests bench/quorvane_benchmarks \
               tools/math-check/quorvane-math-check; do
  [ -f "$work/module/$program.exe" ] || { echo "error: $program.exe was not built" >&2; exit 1; }
done
