#!/usr/bin/env bash
# Builds static Windows x64 libjpeg and libpng from Debian's own source packages.
#
# Debian's JUCE has its bundled image codecs removed and Debian ships no mingw
# builds of these two libraries, so the cross-build links static ones made here.
# The sources come from Debian's archive as this machine's apt configuration names it
# (debian-source.sh).
#
# Usage: build-image-libs.sh <work folder>   (the libraries land in <work>/prefix)
# A finished build is kept: a second run with the same folder does nothing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="$(mkdir -p "${1:?usage: build-image-libs.sh <work folder>}" && cd "$1" && pwd)"
prefix="$work/prefix"
stamp="$prefix/.image-libs-complete"
toolchain="$repo/cmake/toolchains/x86_64-w64-mingw32.cmake"
jobs="${QUORVANE_WINDOWS_JOBS:-$(nproc)}"

if [ -f "$stamp" ]; then
  echo "static image libraries: cached in $prefix"
  exit 0
fi

src_dir="$work/src"
rm -rf "$src_dir" "$prefix"
mkdir -p "$src_dir" "$prefix"

# shellcheck source=debian-source.sh
debian_source_label="static image libraries"
. "$here/debian-source.sh"
debian_source_prepare "$work/apt"
debian_source_fetch libjpeg-turbo "$src_dir"
debian_source_fetch libpng1.6 "$src_dir"

jpeg_src="$(find "$src_dir" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)"
png_src="$(find "$src_dir" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)"
[ -n "$jpeg_src" ] && [ -n "$png_src" ] || { echo "error: source packages not unpacked" >&2; exit 1; }

# --- libjpeg-turbo: static, no SIMD (it needs nasm), no TurboJPEG API ----------
echo "static image libraries: building $(basename "$jpeg_src")"
cmake -S "$jpeg_src" -B "$work/build-jpeg" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_JPEG8=OFF >"$work/build-jpeg.log" 2>&1 || { cat "$work/build-jpeg.log" >&2; exit 1; }
cmake --build "$work/build-jpeg" --parallel "$jobs" --target install >>"$work/build-jpeg.log" 2>&1 \
  || { tail -n 50 "$work/build-jpeg.log" >&2; exit 1; }

# The framework defines JPEG_INTERNALS before including jpeglib.h, which then pulls
# in jpegint.h: install it beside the public headers.
cp "$jpeg_src/jpegint.h" "$prefix/include/"

# Under mingw, Windows' rpcndr.h (read by windows.h) already defines `boolean` as
# unsigned char, and jconfig.h then leaves its own typedef out. The framework
# includes jpeglib.h inside a namespace of its own and, with GCC, names
# `<that namespace>::boolean`, so C++ code needs the name declared there too: the
# same type, redeclared in the including scope.
python3 - "$prefix/include/jconfig.h" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
old = ("#ifndef __RPCNDR_H__            /* don't conflict if rpcndr.h already read */\n"
       "typedef unsigned char boolean;\n"
       "#endif\n")
new = ("#ifndef __RPCNDR_H__            /* don't conflict if rpcndr.h already read */\n"
       "typedef unsigned char boolean;\n"
       "#elif defined(__cplusplus)\n"
       "typedef ::boolean boolean;      /* Windows' type, visible in the including namespace */\n"
       "#endif\n")
if new not in text:
    if old not in text:
        sys.exit("jconfig.h: the boolean definition has an unexpected form")
    open(path, "w").write(text.replace(old, new))
PY

# --- libpng: static, against the mingw zlib, no tests or tools -----------------
echo "static image libraries: building $(basename "$png_src")"
cmake -S "$png_src" -B "$work/build-png" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON \
  >"$work/build-png.log" 2>&1 || { cat "$work/build-png.log" >&2; exit 1; }
cmake --build "$work/build-png" --parallel "$jobs" --target install >>"$work/build-png.log" 2>&1 \
  || { tail -n 50 "$work/build-png.log" >&2; exit 1; }

for lib in libjpeg.a libpng.a; do
  [ -f "$prefix/lib/$lib" ] || { echo "error: $lib was not installed" >&2; exit 1; }
done
{ basename "$jpeg_src"; basename "$png_src"; } > "$stamp"
echo "static image libraries: done ($(tr '\n' ' ' < "$stamp"))"
