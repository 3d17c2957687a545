#!/usr/bin/env bash
# Runs every test: sets the machine up, builds the plug-in, the tests and the tools,
# and runs the whole suite (editor and host tests under a virtual display).
# Extra stages (sanitizer builds, the Windows cross-build under Wine) are scripts in
# scripts/test.d/, run in name order after the main suite.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$here/build}"
jobs="${QUORVANE_JOBS:-$(nproc)}"

# shellcheck source=lib/common.sh
. "$here/scripts/lib/common.sh"

"$here/scripts/setup.sh"
# A warning in the project's own code fails the run.
configure_and_build "$here" "$build" -DQUORVANE_WARNINGS_AS_ERRORS=ON

run_with_display ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 900

if [ -d "$here/scripts/test.d" ]; then
  for stage in "$here"/scripts/test.d/*.sh; do
    [ -e "$stage" ] || continue
    echo "== $(basename "$stage")"
    "$stage"
  done
fi
echo "All tests passed."
