#!/usr/bin/env bash
# One Wine session: creates the prefix when it is missing, runs the platform check
# program (when given) and the test host on the module, and stops that prefix's Wine
# server (and nothing else) afterwards. Both run even when the first fails; the exit
# code is non-zero when either failed.
# Needs an X display (run-wine-host.sh starts one with xvfb-run).
#
# Usage: wine-session.sh <wine prefix> <host .exe> <Quorvane.vst3 bundle> [platform check .exe]
set -euo pipefail

prefix="${1:?wine prefix}"
host_exe="${2:?host executable}"
bundle="${3:?module bundle}"
platform_check_exe="${4:-}"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
wine_env_enter "$prefix"
bundle_win="$(wine_path "$bundle")"

check_status=0
if [ -n "$platform_check_exe" ]; then
  echo "platform check: $platform_check_exe"
  set +e
  timeout --kill-after=10 60 "$wine_bin" "$platform_check_exe"
  check_status=$?
  set -e
  [ "$check_status" -eq 124 ] && echo "FAIL - the platform check did not finish within 60 s"
  [ "$check_status" -ne 0 ] && echo "platform check failed (exit code $check_status)"
fi

set +e
timeout --kill-after=10 300 "$wine_bin" "$host_exe" "$bundle_win"
status=$?
set -e
[ "$status" -eq 124 ] && echo "FAIL - the host did not finish within 300 s"
[ "$status" -eq 0 ] && status=$check_status
exit "$status"
