#!/usr/bin/env bash
# The Windows stage: cross-builds the 64-bit Windows module Quorvane.vst3 with
# mingw-w64, checks its exports and imports, and runs our own VST3 test host on it
# under Wine (factory and class identity, version resource, parameters, processing,
# state round trip, editor view and its diagnostic log), after a program linked from
# the plug-in's own code that checks the folders and the process number it works with
# (default profile folder, application-data folder, log file) against the shell.
# The plug-in's sources are checked for constructs other Windows compilers reject
# (scripts/windows/strict-compile.sh). Then the in-process test programs (dsp,
# processor, realtime), cross-built against the module's code and its FFTW, run under
# Wine; the processor one compares a render with every stage working against the
# native build's.
#
# Build folder: $QUORVANE_WINDOWS_BUILD_DIR, else <main build folder>/windows. The
# static libraries (image codecs, FFTW, GoogleTest, Benchmark) and the Wine prefix are
# kept there between runs.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="${QUORVANE_WINDOWS_BUILD_DIR:-${QUORVANE_BUILD_DIR:-$here/build}/windows}"
mkdir -p "$work"
start=$(date +%s)

"$here/scripts/windows/setup.sh"
QUORVANE_WINDOWS_SKIP_SETUP=1 "$here/scripts/windows/build.sh" "$work"
built=$(date +%s)
echo "Windows module built in $(( built - start )) s"

# Standard C++ as other Windows compilers need it: no GCC/Clang-only construct, and
# the plug-in's sources pedantic under two front ends.
"$here/scripts/windows/strict-compile.sh" "$work"
checked=$(date +%s)
echo "Strict compile checks ran in $(( checked - built )) s"

"$here/scripts/windows/run-wine-host.sh" "$work"
hosted=$(date +%s)
"$here/scripts/windows/run-tests.sh" "$work" "${QUORVANE_BUILD_DIR:-$here/build}"
echo "Windows test programs ran in $(( $(date +%s) - hosted )) s"
echo "Windows stage finished in $(( $(date +%s) - start )) s"
