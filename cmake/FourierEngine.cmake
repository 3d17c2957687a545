# The noise suppressor's Fourier transforms run on FFTW (single precision): about ten
# times faster than the framework's own FFT at these sizes. The engine is named, and a
# build without it stops here: a silent fallback once made the Windows module 8-9 times
# slower than the native build.
#
# Native: Debian's libfftw3-dev (scripts/setup.sh installs it). Windows cross-build: the
# static library built from Debian's fftw3 source package by
# scripts/windows/build-fftw.sh, found through CMAKE_PREFIX_PATH.
set(QUORVANE_FOURIER_ENGINE "FFTW" CACHE STRING "Engine of the noise suppressor's Fourier transforms")
set_property(CACHE QUORVANE_FOURIER_ENGINE PROPERTY STRINGS FFTW)
if(NOT QUORVANE_FOURIER_ENGINE STREQUAL "FFTW")
    message(FATAL_ERROR "QUORVANE_FOURIER_ENGINE=${QUORVANE_FOURIER_ENGINE}: the only engine is FFTW")
endif()

if(MINGW)
    set(quorvane_fftw_hint "run scripts/windows/build-fftw.sh and pass its prefix in CMAKE_PREFIX_PATH")
    set(quorvane_fftw_names libfftw3f.a)
    set(quorvane_fftw_threads_names libfftw3f_threads.a)
elseif(WIN32)
    # FFTW's own CMake build names it fftw3f (and fftw3f_threads with ENABLE_THREADS);
    # FFTW's prebuilt Windows DLLs (libfftw3f-3) may carry the threads functions in the main one.
    set(quorvane_fftw_hint "build FFTW 3.3.10 in single precision with threads and SSE2/AVX "
                           "(ENABLE_FLOAT, ENABLE_THREADS, ENABLE_SSE2, ENABLE_AVX) and pass its prefix in "
                           "CMAKE_PREFIX_PATH")
    set(quorvane_fftw_names fftw3f libfftw3f-3)
    set(quorvane_fftw_threads_names fftw3f_threads)
else()
    set(quorvane_fftw_hint "install libfftw3-dev (scripts/setup.sh)")
    set(quorvane_fftw_names fftw3f)
    set(quorvane_fftw_threads_names fftw3f_threads)
endif()
find_path(QUORVANE_FFTW_INCLUDE_DIR fftw3.h)
find_library(QUORVANE_FFTW_LIBRARY NAMES ${quorvane_fftw_names})
find_library(QUORVANE_FFTW_THREADS_LIBRARY NAMES ${quorvane_fftw_threads_names})
if(MSVC AND QUORVANE_FFTW_LIBRARY AND NOT QUORVANE_FFTW_THREADS_LIBRARY)
    include(CheckSymbolExists)
    set(CMAKE_REQUIRED_INCLUDES "${QUORVANE_FFTW_INCLUDE_DIR}")
    set(CMAKE_REQUIRED_LIBRARIES "${QUORVANE_FFTW_LIBRARY}")
    check_symbol_exists(fftwf_make_planner_thread_safe fftw3.h QUORVANE_FFTW_HAS_THREADS)
    unset(CMAKE_REQUIRED_INCLUDES)
    unset(CMAKE_REQUIRED_LIBRARIES)
    if(QUORVANE_FFTW_HAS_THREADS)
        set(QUORVANE_FFTW_THREADS_LIBRARY "${QUORVANE_FFTW_LIBRARY}" CACHE FILEPATH "" FORCE)
    endif()
endif()
if(NOT EXISTS "${QUORVANE_FFTW_INCLUDE_DIR}/fftw3.h" OR NOT EXISTS "${QUORVANE_FFTW_LIBRARY}"
   OR NOT EXISTS "${QUORVANE_FFTW_THREADS_LIBRARY}")
    message(FATAL_ERROR "FFTW (single precision, with its threads library) was not found: ${quorvane_fftw_hint}. "
                        "header: ${QUORVANE_FFTW_INCLUDE_DIR}; library: ${QUORVANE_FFTW_LIBRARY}; "
                        "threads library: ${QUORVANE_FFTW_THREADS_LIBRARY}")
endif()

target_include_directories(Quorvane PRIVATE "${QUORVANE_FFTW_INCLUDE_DIR}")
# The threads library comes first: it calls into the main one (static archives are
# searched in order).
target_link_libraries(Quorvane PRIVATE "${QUORVANE_FFTW_THREADS_LIBRARY}" "${QUORVANE_FFTW_LIBRARY}")
