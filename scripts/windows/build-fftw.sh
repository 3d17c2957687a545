#!/usr/bin/env bash
# Builds a static Windows x64 FFTW (single precision, with its SSE2 and AVX codelets)
# from Debian's own source package, for the noise suppressor's transforms in the module.
# Debian ships no mingw build of it; the native build uses Debian's libfftw3-dev, so both
# run the same library version.
#
# Usage: build-fftw.sh <work folder>   (the library lands in <work>/prefix)
# A finished build is kept: a second run with the same folder does nothing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mkdir -p "${1:?usage: build-fftw.sh <work folder>}" && cd "$1" && pwd)"
prefix="$work/prefix"
stamp="$prefix/.fftw-complete"
jobs="${QUORVANE_WINDOWS_JOBS:-$(nproc)}"
host=x86_64-w64-mingw32

# Single precision, with the threads library (its thread-safe planner) and the SIMD
# codelets of Debian's own amd64 build of libfftw3-single3 (debian/rules: SSE and AVX,
# no AVX2): with the same codelets, FFTW_ESTIMATE makes the same plans as the native
# build's library and the transforms give the same bits on both (AVX2's codelets fuse
# multiply-adds and would round differently). The codelets are chosen at run time by
# what the processor offers. The posix compiler, like the module's own code. mingw's C
# library has no memalign/posix_memalign: FFTW aligns its buffers itself
# (--with-our-malloc). The flags are given, or configure would tune for the building
# machine (-mtune=native).
#
# A cached build made with other flags is built again.
configure_flags=(
  --enable-float --enable-sse2 --enable-avx
  --disable-fortran --enable-static --disable-shared
  --enable-threads --with-our-malloc --disable-doc --without-g77-wrappers
  CC="$host-gcc-posix" CFLAGS="-O3 -fomit-frame-pointer -fstrict-aliasing"
  AR="$host-ar" RANLIB="$host-ranlib"
)
wanted="${configure_flags[*]}"

if [ -f "$stamp" ] && [ "$(sed -n 2p "$stamp")" = "$wanted" ]; then
  echo "static FFTW: cached in $prefix ($(head -n 1 "$stamp"))"
  exit 0
fi

src_dir="$work/src"
rm -rf "$src_dir" "$prefix" "$work/build"
mkdir -p "$src_dir" "$prefix" "$work/build"

# shellcheck source=debian-source.sh
debian_source_label="static FFTW"
. "$here/debian-source.sh"
debian_source_prepare "$work/apt"
debian_source_fetch fftw3 "$src_dir"

fftw_src="$(find "$src_dir" -maxdepth 1 -type d -name 'fftw3-*' | head -n 1)"
[ -n "$fftw_src" ] || { echo "error: the fftw3 source package was not unpacked" >&2; exit 1; }

echo "static FFTW: building $(basename "$fftw_src") (log: $work/build.log)"
if ! (cd "$work/build" \
      && "$fftw_src/configure" --host="$host" --prefix="$prefix" "${configure_flags[@]}" \
      && make -j"$jobs" \
      && make install) >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  echo "error: the static FFTW did not build (full output in $work/build.log)" >&2
  exit 1
fi

[ -f "$prefix/lib/libfftw3f.a" ] && [ -f "$prefix/lib/libfftw3f_threads.a" ] && [ -f "$prefix/include/fftw3.h" ] \
  || { echo "error: libfftw3f.a was not installed" >&2; exit 1; }
{ basename "$fftw_src"; echo "$wanted"; } > "$stamp"
echo "static FFTW: done ($(head -n 1 "$stamp"))"
