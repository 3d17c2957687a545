#!/usr/bin/env bash
# Builds static Windows x64 GoogleTest (from Debian's /usr/src/googletest, package
# googletest) and Google Benchmark (from Debian's source package benchmark), so the
# in-process test suites and the benchmarks cross-build against the same versions the
# native build uses.
#
# Usage: build-test-libs.sh <work folder>   (the libraries land in <work>/prefix)
# A finished build is kept: a second run with the same folder does nothing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="$(mkdir -p "${1:?usage: build-test-libs.sh <work folder>}" && cd "$1" && pwd)"
prefix="$work/prefix"
stamp="$prefix/.test-libs-complete"
toolchain="$repo/cmake/toolchains/x86_64-w64-mingw32.cmake"
jobs="${QUORVANE_WINDOWS_JOBS:-$(nproc)}"
gtest_src=/usr/src/googletest

if [ -f "$stamp" ]; then
  echo "static test libraries: cached in $prefix"
  exit 0
fi
[ -f "$gtest_src/CMakeLists.txt" ] || { echo "error: $gtest_src is missing (Debian package googletest)" >&2; exit 1; }

src_dir="$work/src"
rm -rf "$src_dir" "$prefix" "$work/build-gtest" "$work/build-benchmark"
mkdir -p "$src_dir" "$prefix"

# shellcheck source=debian-source.sh
debian_source_label="static test libraries"
. "$here/debian-source.sh"
debian_source_prepare "$work/apt"
debian_source_fetch benchmark "$src_dir"
benchmark_src="$(find "$src_dir" -maxdepth 1 -type d -name 'benchmark-*' | head -n 1)"
[ -n "$benchmark_src" ] || { echo "error: the benchmark source package was not unpacked" >&2; exit 1; }

build_cmake() {
  local name="$1" src="$2"; shift 2
  echo "static test libraries: building $name"
  if ! { cmake -S "$src" -B "$work/build-$name" -G Ninja \
           -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" \
         && cmake --build "$work/build-$name" --parallel "$jobs" --target install; } \
       >"$work/build-$name.log" 2>&1; then
    tail -n 50 "$work/build-$name.log" >&2
    echo "error: $name did not build (full output in $work/build-$name.log)" >&2
    exit 1
  fi
}

build_cmake gtest "$gtest_src" -Dgtest_disable_pthreads=OFF
# Its own tests would need GoogleTest fetched from the network; -Werror trips on
# mingw's headers. Debian's source reads no version from git: it is given, as
# debian/rules does.
benchmark_version="$(basename "$benchmark_src")"
benchmark_version="${benchmark_version#benchmark-}"
build_cmake benchmark "$benchmark_src" -DGIT_VERSION="$benchmark_version" \
  -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
  -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON

for lib in libgtest.a libgtest_main.a libgmock.a libbenchmark.a libbenchmark_main.a; do
  [ -f "$prefix/lib/$lib" ] || { echo "error: $lib was not installed" >&2; exit 1; }
done
{ echo "googletest $(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)"; basename "$benchmark_src"; } > "$stamp"
echo "static test libraries: done ($(tr '\n' ' ' < "$stamp"))"
