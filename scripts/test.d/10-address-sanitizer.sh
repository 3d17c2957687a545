#!/usr/bin/env bash
# Builds the in-process test suites (dsp, processor, editor, realtime) with
# AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their own and
# runs them all through ctest. Any sanitizer report stops the test program with a
# failure, so the stage fails on the first out-of-bounds access, use after free,
# leak or undefined operation. A float converted to an integer it does not fit (or a
# NaN converted at all) is checked too: -fsanitize=undefined leaves that check out.
# Of the host-level tests, which load the built plug-in, only the saved-state ones run
# here (the wrapper reads the state's trailer before the plug-in's code sees it); the
# rest are left to the main run.
#
#   QUORVANE_ASAN_BUILD_DIR   build folder (default: build-asan in the repository)
#   QUORVANE_JOBS             parallel build and test jobs (default: all processors)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QUORVANE_ASAN_BUILD_DIR:-$here/build-asan}"
jobs="${QUORVANE_JOBS:-$(nproc)}"
# shellcheck source=../lib/common.sh
. "$here/scripts/lib/common.sh"

mkdir -p "$build"

# halt_on_error: the first report ends the program with a failure status.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Leak detection stays on in full: the suites end with nothing of the framework's
# still allocated, so no suppression list is needed.
export LSAN_OPTIONS="print_suppressions=0"

cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_SANITIZE=address,undefined,float-cast-overflow \
  -DQUORVANE_WARNINGS_AS_ERRORS=ON \
  -DQUORVANE_BUILD_TOOLS=OFF \
  -DQUORVANE_BUILD_BENCHMARKS=OFF

mapfile -t targets < <(existing_targets "$build" \
  quorvane_dsp_tests quorvane_processor_tests quorvane_editor_tests quorvane_realtime_tests)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no in-process test suite to build" >&2
  exit 1
fi

cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

# The in-process levels only: the host level and the placeholders ctest lists for
# suites not built here stay out.
run_with_display ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 1800 \
  --label-regex '^(dsp|processor|editor|realtime)$' --no-tests=error

# The wrapper's reading of a forged state trailer happens inside the plug-in as a host
# loads it: one focused host-level run, the plug-in and the host both instrumented.
mapfile -t host_targets < <(existing_targets "$build" Quorvane_VST3 quorvane_host_tests)
if [ "${#host_targets[@]}" -ne 2 ]; then
  echo "the plug-in or the host-level tests are missing from $build" >&2
  exit 1
fi
cmake --build "$build" --parallel "$jobs" --target "${host_targets[@]}"
run_with_display ctest --test-dir "$build" --output-on-failure --timeout 600 \
  --tests-regex '^HostState\.' --no-tests=error
