# Shell functions shared by the project's scripts; source it, don't run it.

# install_missing_packages PACKAGE...: installs, through apt, those of the given Debian
# packages that are not installed yet (as root, or through sudo).
install_missing_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  local sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# run_with_display COMMAND...: runs the command with an X display, starting a virtual
# one (Xvfb) when none is set.
run_with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi
}

# configure_and_build SOURCE BUILD [-DNAME=VALUE...] [TARGET...]: the native Release
# build into BUILD, with the given cache settings, all targets or only the given ones.
# With QUORVANE_QUIET_BUILD=1 neither CMake's status lines nor the build's progress
# lines are printed: only warnings, errors and the failing commands.
configure_and_build() {
  local source="$1" build="$2" settings=() configure_quiet=() build_quiet=()
  shift 2
  while [ "$#" -gt 0 ] && [[ "$1" == -D* ]]; do
    settings+=("$1")
    shift
  done
  if [ "${QUORVANE_QUIET_BUILD:-0}" = 1 ]; then
    configure_quiet=(--log-level=WARNING)
    build_quiet=(-- --quiet)
  fi
  cmake "${configure_quiet[@]}" -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${settings[@]}"
  if [ "$#" -gt 0 ]; then
    cmake --build "$build" --parallel "${QUORVANE_JOBS:-$(nproc)}" --target "$@" "${build_quiet[@]}"
  else
    cmake --build "$build" --parallel "${QUORVANE_JOBS:-$(nproc)}" "${build_quiet[@]}"
  fi
}

# existing_targets BUILD TARGET...: prints those of the given targets that the
# configured build folder defines (a test level without test files has no program).
existing_targets() {
  local build="$1" available t
  shift
  available="$(cmake --build "$build" --target help)"
  for t in "$@"; do
    grep -q "^$t:" <<< "$available" && echo "$t"
  done
  return 0
}
