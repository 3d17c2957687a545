# Cross-compiles for 64-bit Windows with Debian's mingw-w64 GCC.
#
# Only the posix thread model will do: GCC 12's win32 model has no std::mutex or
# std::thread, which the framework needs. Programs run at build time (juceaide) are
# the machine's own; libraries and headers come from the mingw sysroot and from the
# folders named in CMAKE_PREFIX_PATH (the static libjpeg/libpng built for this target).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUORVANE_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${QUORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${QUORVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR           /usr/bin/${QUORVANE_MINGW_TRIPLE}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB       /usr/bin/${QUORVANE_MINGW_TRIPLE}-ranlib CACHE FILEPATH "Ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANE_MINGW_TRIPLE})
# Folders of libraries built for the target (CMAKE_PREFIX_PATH) are roots as well,
# or the ONLY modes below would look for them under the sysroot.
if(CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config must describe the target's libraries, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${QUORVANE_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
