#!/usr/bin/env bash
# Runs every test: sets the machine up, builds the plug-in, the tests and the tools,
# and runs the whole suite (editor and host tests under a virtual display).
# Extra stages (sanitizer builds, the Windows cross-build under Wine) are scripts in
# scripts/test.d/, run in name order after the main suite.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$here/build}"
jobs="$(nproc)"

"$here/scripts/setup.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"

run_with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi
}

run_with_display ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 900

if [ -d "$here/scripts/test.d" ]; then
  for stage in "$here"/scripts/test.d/*.sh; do
    [ -e "$stage" ] || continue
    echo "== $(basename "$stage")"
    "$stage"
  done
fi
echo "All tests passed."
