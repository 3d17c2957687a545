#!/usr/bin/env bash
# Builds static Windows x64 libjpeg and libpng from Debian's own source packages.
#
# Debian's JUCE has its bundled image codecs removed and Debian ships no mingw
# builds of these two libraries, so the cross-build links static ones made here.
# The deb-src entries are derived from this machine's own apt configuration and
# used through a private apt state folder: the system's apt set-up is left as it is.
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
jobs="$(nproc)"

if [ -f "$stamp" ]; then
  echo "static image libraries: cached in $prefix"
  exit 0
fi

apt_dir="$work/apt"
src_dir="$work/src"
rm -rf "$apt_dir" "$src_dir" "$prefix"
mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$src_dir" "$prefix"

# --- deb-src entries from the machine's own deb entries ------------------------
sources="$apt_dir/sources.list"
: > "$sources"
if [ -f /etc/apt/sources.list ]; then
  # One-line form: "deb [options] uri suite components" becomes "deb-src ...".
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >> "$sources"
fi
for f in /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$sources"
done
n=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # deb822 form: keep each stanza that offers "deb", with Types set to deb-src;
  # stanzas switched off with "Enabled: no" stay off.
  n=$((n + 1))
  awk '
    function flush() {
      if (body != "" && hasdeb && !disabled) printf "Types: deb-src\n%s\n", body
      body = ""; hasdeb = 0; disabled = 0
    }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]*#/ { next }
    /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) hasdeb = 1; next }
    /^Enabled:[[:space:]]*[Nn]o/ { disabled = 1 }
    { body = body $0 "\n" }
    END { flush() }
  ' "$f" > "$apt_dir/parts/derived-$n.sources"
done
if [ ! -s "$sources" ] && ! cat "$apt_dir"/parts/*.sources 2>/dev/null | grep -q .; then
  echo "error: no deb entries found in this machine's apt configuration" >&2
  exit 1
fi

apt_opts=(
  -o "Dir::State=$apt_dir/state"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Etc::SourceList=$sources"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "APT::Sandbox::User=root"
  -o "Acquire::Languages=none"
)
echo "static image libraries: fetching Debian's source packages"
apt-get "${apt_opts[@]}" update -qq
# Newest version first; a mirror whose index names a version it no longer holds
# (a security update superseded in the pool) falls back to the next one.
fetch_source() {
  local pkg="$1" ver
  for ver in $(apt-cache "${apt_opts[@]}" showsrc --only-source "$pkg" 2>/dev/null \
               | awk '/^Version:/ { print $2 }' | sort -u | sort -V -r); do
    if (cd "$src_dir" && apt-get "${apt_opts[@]}" source -qq "$pkg=$ver" >/dev/null 2>"$work/fetch-$pkg.log"); then
      echo "static image libraries: $pkg $ver"
      return 0
    fi
    echo "static image libraries: $pkg $ver could not be fetched, trying an older one"
  done
  echo "error: no source version of $pkg could be fetched" >&2
  cat "$work/fetch-$pkg.log" >&2 2>/dev/null || true
  return 1
}
fetch_source libjpeg-turbo
fetch_source libpng1.6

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
