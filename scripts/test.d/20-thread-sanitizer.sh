#!/usr/bin/env bash
# The thread-sanitizer stage: builds the in-process test programs with
# -fsanitize=thread and runs the tests that drive several threads at once: those with
# the CTest label "threads", which a test gets by being written with THREADS_TEST
# (tests/support/ThreadingTests.h), whatever its name, in every test program: the
# host-level program too, with the bundle it loads built the same way, under a virtual
# display when none is set. Any report of ThreadSanitizer fails the stage.
#
# Build folder: $QUORVANE_TSAN_BUILD_DIR, else build-tsan beside the main build folder
# under the repository root.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QUORVANE_TSAN_BUILD_DIR:-$here/build-tsan}"
jobs="${QUORVANE_JOBS:-$(nproc)}"
# shellcheck source=../lib/common.sh
. "$here/scripts/lib/common.sh"
# Every test program: one left out here would let a marked test in it go unlabelled (its
# labels come from the program itself), so it would escape the stage without a word.
suites=(quorvane_dsp_tests quorvane_processor_tests quorvane_realtime_tests quorvane_editor_tests quorvane_host_tests)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_SANITIZE=thread -DQUORVANE_WARNINGS_AS_ERRORS=ON -DQUORVANE_BUILD_TOOLS=OFF -DQUORVANE_BUILD_BENCHMARKS=OFF

mapfile -t targets < <(existing_targets "$build" "${suites[@]}")
if [ "${#targets[@]}" -eq 0 ]; then
  echo "thread sanitizer: no in-process test program to build" >&2
  exit 1
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

# Some kernels map memory where TSan's shadow layout does not expect it (high mmap
# randomisation); TSan then stops at start-up before any test runs. Running with
# address-space randomisation switched off for the process avoids that.
first="$build/tests/${targets[0]}"
launcher=()
if ! probe="$("$first" --gtest_list_tests 2>&1)"; then
  if echo "$probe" | grep -q "ThreadSanitizer" && command -v setarch > /dev/null; then
    launcher=(setarch "$(uname -m)" -R)
    echo "thread sanitizer: running with address-space randomisation off"
    "${launcher[@]}" "$first" --gtest_list_tests > /dev/null
  else
    echo "$probe" >&2
    exit 1
  fi
fi

# The launcher's personality carries over to CTest's children; CTest also runs the
# programs to learn which of their tests are labelled.
log="$build/tsan-threads.log"
mapfile -t labelled < <(run_with_display "${launcher[@]}" ctest --test-dir "$build" -L threads -N | sed -n 's/^ *Test *#[0-9]*: //p')
if [ "${#labelled[@]}" -eq 0 ]; then
  echo "thread sanitizer: no test carries the label threads" >&2
  exit 1
fi
echo "== ${#labelled[@]} threading tests under ThreadSanitizer: ${labelled[*]}"
if ! run_with_display "${launcher[@]}" ctest --test-dir "$build" -L threads --output-on-failure --output-log "$log" --timeout 900; then
  echo "thread sanitizer: a threading test failed (log: $log)" >&2
  exit 1
fi
# A report that did not end the program (it should, with halt_on_error) still fails.
if grep -q "WARNING: ThreadSanitizer" "$log"; then
  echo "thread sanitizer: a threading test produced a report (log: $log)" >&2
  exit 1
fi
echo "thread sanitizer: ${#labelled[@]} threading tests clean"
