#!/usr/bin/env bash
# The thread-sanitizer stage: builds the in-process test programs with
# -fsanitize=thread and runs the tests that drive several threads at once (every test
# whose name contains "Concurrency" or "Thread"). Any report of ThreadSanitizer fails
# the stage.
#
# Build folder: $QUORVANE_TSAN_BUILD_DIR, else build-tsan beside the main build folder
# under the repository root.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QUORVANE_TSAN_BUILD_DIR:-$here/build-tsan}"
jobs="${QUORVANE_JOBS:-$(nproc)}"
# shellcheck source=../lib/common.sh
. "$here/scripts/lib/common.sh"
filter='*Concurrency*:*Thread*'
suites=(quorvane_dsp_tests quorvane_processor_tests quorvane_realtime_tests)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_SANITIZE=thread -DQUORVANE_BUILD_TOOLS=OFF -DQUORVANE_BUILD_BENCHMARKS=OFF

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

ran=0
for suite in "${targets[@]}"; do
  program="$build/tests/$suite"
  count="$("${launcher[@]}" "$program" --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ' || true)"
  [ "$count" -gt 0 ] || continue
  echo "== $suite: $count threading tests under ThreadSanitizer"
  log="$build/tsan-$suite.log"
  if ! "${launcher[@]}" "$program" --gtest_filter="$filter" 2>&1 | tee "$log"; then
    echo "thread sanitizer: $suite failed (log: $log)" >&2
    exit 1
  fi
  # A report that did not end the program (it should, with halt_on_error) still fails.
  if grep -q "WARNING: ThreadSanitizer" "$log"; then
    echo "thread sanitizer: $suite produced a report (log: $log)" >&2
    exit 1
  fi
  ran=$((ran + count))
done

if [ "$ran" -eq 0 ]; then
  echo "thread sanitizer: no threading tests found (filter $filter)" >&2
  exit 1
fi
echo "thread sanitizer: $ran threading tests clean"
