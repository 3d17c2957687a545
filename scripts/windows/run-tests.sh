#!/usr/bin/env bash
# Runs the in-process test programs of the Windows build (tests/dsp, tests/processor,
# tests/realtime, cross-built by scripts/windows/build.sh against the module's own
# code, FFTW included) under Wine, in the build folder's Wine prefix and under a
# virtual display. Before that, the native processor test program writes the render
# that the Windows one compares its own with (CrossBuildRender). Last, the float
# functions' checker of both builds hashes their outputs, and the hashes must agree.
#
# Usage: run-tests.sh [Windows build folder] [native build folder]
#        (defaults: build/windows and build)
# Prints each program's gtest summary and a closing "N passed, N failed, N skipped"
# line; the exit code is non-zero when any test failed or a program did not finish.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="$(cd "${1:-${QUORVANE_WINDOWS_BUILD_DIR:-$repo/build/windows}}" && pwd)"
native="$(cd "${2:-${QUORVANE_BUILD_DIR:-$repo/build}}" && pwd)"
tests="$work/module/tests"
programs=(quorvane_dsp_tests quorvane_processor_tests quorvane_realtime_tests)

# Tests that cannot hold on Windows, by program, with the reason. Empty: every test
# of these programs runs.
declare -A excluded=(
)
# What a program checks less on Windows than natively, said in its output.
declare -A narrower=(
  [quorvane_realtime_tests]="counts operator new/delete only: malloc and the lock and wait entry points are interposed through glibc, so only the native run checks those"
)

if [ "${QUORVANE_WINE_TESTS_IN_SESSION:-0}" != "1" ]; then
  for program in "${programs[@]}"; do
    [ -f "$tests/$program.exe" ] || { echo "error: no $tests/$program.exe (run scripts/windows/build.sh first)" >&2; exit 1; }
  done
  native_program="$native/tests/quorvane_processor_tests"
  [ -x "$native_program" ] || { echo "error: no native $native_program (build the native tree first)" >&2; exit 1; }
  [ -x "$native/tools/math-check/quorvane-math-check" ] || { echo "error: no native math checker (build the native tree with its tools)" >&2; exit 1; }

  render="$work/render-native.f32"
  rm -f "$render"
  QUORVANE_RENDER_WRITE="$render" "$native_program" --gtest_filter='CrossBuildRender.*' --gtest_brief=1 \
    | grep -E '^cross-build render' || true
  [ -s "$render" ] || { echo "error: the native build wrote no render" >&2; exit 1; }

  export QUORVANE_WINE_TESTS_IN_SESSION=1 QUORVANE_NATIVE_RENDER="$render"
  if [ -n "${DISPLAY:-}" ] && [ "${QUORVANE_WINDOWS_OWN_DISPLAY:-1}" = "0" ]; then
    exec "$0" "$work" "$native"
  fi
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$work" "$native"
fi

# --- inside the Wine session ---------------------------------------------------
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
wine_env_enter "$work/wineprefix"
export QUORVANE_RENDER_COMPARE
QUORVANE_RENDER_COMPARE="$(wine_path "$QUORVANE_NATIVE_RENDER")"

total_passed=0
total_failed=0
total_skipped=0
status=0
for program in "${programs[@]}"; do
  filter="${excluded[$program]:-}"
  args=(--gtest_brief=1)
  if [ -n "$filter" ]; then
    args+=("--gtest_filter=-$filter")
    echo "$program: excluded on Windows: $filter"
  fi
  [ -z "${narrower[$program]:-}" ] || echo "$program on Windows: ${narrower[$program]}"
  log="$work/$program.wine.log"
  start=$(date +%s)
  set +e
  timeout --kill-after=10 600 "$wine_bin" "$tests/$program.exe" "${args[@]}" >"$log" 2>&1
  code=$?
  set -e
  tr -d '\r' < "$log" | grep -E '^\[  (FAILED|PASSED|SKIPPED) |^\[==========\]|^cross-build render|Failure$|^Expected|^  Actual|Which is|^[^ ]*\.cpp:[0-9]+' || true
  passed="$(tr -d '\r' < "$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' | tail -n 1)"
  # Each failed test is named on a line of its own (twice without --gtest_brief).
  failed="$(tr -d '\r' < "$log" | sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\).*/\1/p' | sort -u | wc -l)"
  # A test that skips itself says why in its output (a variable this run does not set).
  skipped="$(tr -d '\r' < "$log" | sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}[.,].*/\1/p' | tail -n 1)"
  passed="${passed:-0}"
  failed="${failed:-0}"
  skipped="${skipped:-0}"
  if [ "$code" -ne 0 ] && [ "$failed" -eq 0 ]; then
    # A crash or a time-out: the program's own summary is missing or incomplete.
    echo "$program: exit code $code without a failure summary (full output in $log)"
    failed=1
  fi
  echo "$program (Windows, under Wine): $passed passed, $failed failed, $skipped skipped in $(( $(date +%s) - start )) s"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  [ "$failed" -eq 0 ] || status=1
done
# The float functions over every 61st float input (the full sweep is a manual run of
# tools/math-check): the hash of their outputs from the Windows build under Wine must be
# the native build's.
math_args=(--hash-only --stride 61 --threads 2)
native_hash="$("$native/tools/math-check/quorvane-math-check" "${math_args[@]}" | sed -n 's/^combined hash //p')"
windows_hash="$("$wine_bin" "$work/module/tools/math-check/quorvane-math-check.exe" "${math_args[@]}" 2>/dev/null \
                 | tr -d '\r' | sed -n 's/^combined hash //p')"
if [ -n "$native_hash" ] && [ "$native_hash" = "$windows_hash" ]; then
  echo "float functions (every 61st input): Windows and native hashes agree ($native_hash)"
  total_passed=$((total_passed + 1))
else
  echo "float functions (every 61st input): Windows hash '${windows_hash}' against native '${native_hash}'"
  total_failed=$((total_failed + 1))
  status=1
fi

echo "Windows test programs:"
echo "wine: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit "$status"
