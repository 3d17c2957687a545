#!/usr/bin/env bash
# Installs what the Windows cross-build and its Wine test run need, from Debian's
# packages only. Idempotent: packages already installed are skipped.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../lib/common.sh
. "$here/scripts/lib/common.sh"

packages=(
  cmake ninja-build
  juce-modules-source juce-modules-source-data juce-tools
  # The posix thread model: GCC 12's win32 model has no std::mutex.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev
  # apt-get source unpacks with dpkg-source.
  dpkg-dev
  # GoogleTest's source (/usr/src/googletest), cross-built for the Windows test programs.
  googletest
  wine wine64 xvfb xauth
  # The embedded fonts: npm fetches them, woff2_decompress turns them into TrueType.
  woff2
)
# The machine's own Node.js may already carry npm (a packaged npm would conflict with it).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

install_missing_packages "${packages[@]}"
