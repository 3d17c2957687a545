#!/usr/bin/env bash
# Installs everything the native build, the tests and the editor snapshots need,
# from Debian's packages and the npm registry only. The Windows cross-build adds its
# own packages (scripts/windows/setup.sh).
# Idempotent: packages already present are skipped by apt, the npm font package
# is re-used when its folder already holds the expected version.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates patch
  juce-modules-source juce-modules-source-data juce-tools
  libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libasound2-dev
  libfftw3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  woff2
  sox alsa-utils
  fonts-dejavu-core
)

# The machine's own Node.js may already carry npm (a packaged npm would conflict with it).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

# shellcheck source=lib/common.sh
. "$here/scripts/lib/common.sh"
install_missing_packages "${packages[@]}"

# Inter 4.000 comes from the npm registry; the build turns its WOFF2 files into TrueType.
"$here/scripts/fetch-fonts.sh"
