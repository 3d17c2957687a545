#!/usr/bin/env bash
# The portable-DSP stage: builds the DSP and processor test programs with a second
# compiler, Clang, in a build folder of its own, and runs them once per instruction-set
# level this machine has (plain loops, SSE2, AVX2, AVX-512), the level capped through
# QUORVANE_SIMD_LEVEL. The DSP uses no GCC-only construct (x86 intrinsics, per-file
# instruction-set flags and a run-time choice), so another compiler must build it and its
# bit-for-bit tests against plain references must pass at every level: each level's
# kernels compute exactly the samples of the others, whichever compiler made them.
#
#   QUORVANE_PORTABLE_BUILD_DIR  build folder (default: build-portable in the repository)
#   QUORVANE_JOBS                parallel build and test jobs (default: all processors)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QUORVANE_PORTABLE_BUILD_DIR:-$here/build-portable}"
jobs="${QUORVANE_JOBS:-$(nproc)}"
# shellcheck source=../lib/common.sh
. "$here/scripts/lib/common.sh"

install_missing_packages clang

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUORVANE_WARNINGS_AS_ERRORS=ON \
  -DQUORVANE_BUILD_TOOLS=OFF -DQUORVANE_BUILD_BENCHMARKS=OFF

mapfile -t targets < <(existing_targets "$build" quorvane_dsp_tests quorvane_processor_tests)
if [ "${#targets[@]}" -ne 2 ]; then
  echo "portable SIMD: the DSP and processor test programs are both needed (found: ${targets[*]:-none})" >&2
  exit 1
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

# The levels this processor runs, as the kernel reports them (a level the processor
# lacks would only be capped back to a lower one and run that again).
levels=(plain sse2)
flags="$(grep -m1 '^flags' /proc/cpuinfo || true)"
[[ " $flags " == *" avx2 "* ]] && levels+=(avx2)
[[ " $flags " == *" avx512f "* ]] && levels+=(avx512)

for level in "${levels[@]}"; do
  echo "== portable SIMD: level $level"
  QUORVANE_SIMD_LEVEL="$level" run_with_display ctest --test-dir "$build" --output-on-failure \
    --parallel "$jobs" --timeout 900 --label-regex '^(dsp|processor)$' --no-tests=error
done
echo "portable SIMD: Clang build, levels ${levels[*]} passed"
