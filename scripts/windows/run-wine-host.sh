#!/usr/bin/env bash
# Cross-builds the Wine test host (tools/wine-host) and runs it under Wine on the
# built Windows module, in a Wine prefix of its own inside the build folder and
# under a virtual display for the editor window; in the same session, first the
# platform check program that scripts/windows/build.sh built beside the module.
# Stops only that prefix's Wine server afterwards.
#
# Usage: run-wine-host.sh [build folder]   (default: build/windows; the module must
#        have been built there by scripts/windows/build.sh)
# Exit code: non-zero when any check of the host or of the platform check failed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="${1:-${QUORVANE_WINDOWS_BUILD_DIR:-$repo/build/windows}}"
work="$(cd "$work" && pwd)"
toolchain="$repo/cmake/toolchains/x86_64-w64-mingw32.cmake"
bundle="$work/module/Quorvane_artefacts/Release/VST3/Quorvane.vst3"
module="$bundle/Contents/x86_64-win/Quorvane.vst3"

[ -f "$module" ] || { echo "error: no module at $module (run scripts/windows/build.sh first)" >&2; exit 1; }
platform_check_exe="$work/module/quorvane_platform_check.exe"
[ -f "$platform_check_exe" ] || { echo "error: no platform check program at $platform_check_exe (run scripts/windows/build.sh first)" >&2; exit 1; }

# --- module exports and imports, as the PE headers state them ----------------------
objdump_out="$(x86_64-w64-mingw32-objdump -p "$module")"
exports_ok=1
for symbol in GetPluginFactory InitDll ExitDll; do
  if ! grep -Eq "^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]+$symbol\$" <<<"$objdump_out"; then
    echo "error: the module does not export $symbol" >&2
    exports_ok=0
  fi
done
# Only Windows' own DLLs may be imported: no GCC runtime, C++ library or winpthread.
imports="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$objdump_out" | tr 'A-Z' 'a-z' | sort -u)"
echo "module imports: $(tr '\n' ' ' <<<"$imports")"
if grep -Eq 'libgcc|libstdc|libwinpthread|libpng|libjpeg|zlib|^libz' <<<"$imports"; then
  echo "error: the module imports a runtime DLL that Windows does not ship" >&2
  exports_ok=0
fi
[ "$exports_ok" = 1 ] || exit 1
echo "module exports: GetPluginFactory InitDll ExitDll"

# --- the host ----------------------------------------------------------------------
host_log="$work/wine-host-build.log"
if ! { cmake -S "$repo/tools/wine-host" -B "$work/wine-host" -G Ninja \
         -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WARNINGS_AS_ERRORS=ON \
       && cmake --build "$work/wine-host" --parallel "$(nproc)"; } >"$host_log" 2>&1; then
  cat "$host_log" >&2
  echo "error: the Wine host did not build" >&2
  exit 1
fi
echo "Wine host built: $work/wine-host/quorvane-wine-host.exe"
host_exe="$work/wine-host/quorvane-wine-host.exe"

# --- Wine, under a virtual display for the whole session ------------------------------
# The prefix is created under the same display as the run: a prefix whose desktop
# first came up without an X server gives later runs no window driver.
session=("$here/wine-session.sh" "$work/wineprefix" "$host_exe" "$bundle" "$platform_check_exe")
set +e
if [ -n "${DISPLAY:-}" ] && [ "${QUORVANE_WINDOWS_OWN_DISPLAY:-1}" = "0" ]; then
  "${session[@]}"
else
  xvfb-run -a -s "-screen 0 1920x1080x24" "${session[@]}"
fi
status=$?
set -e
exit "$status"
