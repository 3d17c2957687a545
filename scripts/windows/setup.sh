#!/usr/bin/env bash
# Installs what the Windows cross-build and its Wine test run need, from Debian's
# packages only. Idempotent: packages already installed are skipped.
set -euo pipefail

packages=(
  cmake ninja-build
  juce-modules-source juce-modules-source-data juce-tools
  # The posix thread model: GCC 12's win32 model has no std::mutex.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev
  # apt-get source unpacks with dpkg-source.
  dpkg-dev
  wine wine64 xvfb xauth
  # The embedded fonts: npm fetches them, woff2_decompress turns them into TrueType.
  woff2
)
# The machine's own Node.js may already carry npm (a packaged npm would conflict with it).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
