# The noise suppressor's Fourier transforms run on FFTW (single precision, Debian's
# libfftw3-dev) in the native build: about ten times faster than the framework's
# fallback engine at these sizes. The Windows cross build keeps the framework's engine.
# Without FFTW the native build falls back to the framework's engine too, with a warning.
if(NOT WIN32)
    find_path(QUORVANE_FFTW_INCLUDE_DIR fftw3.h)
    find_library(QUORVANE_FFTW_LIBRARY fftw3f)
    find_library(QUORVANE_FFTW_THREADS_LIBRARY fftw3f_threads)
    if(QUORVANE_FFTW_INCLUDE_DIR AND QUORVANE_FFTW_LIBRARY AND QUORVANE_FFTW_THREADS_LIBRARY)
        target_compile_definitions(Quorvane PUBLIC QUORVANE_USE_FFTW=1)
        target_include_directories(Quorvane PRIVATE "${QUORVANE_FFTW_INCLUDE_DIR}")
        target_link_libraries(Quorvane PRIVATE "${QUORVANE_FFTW_THREADS_LIBRARY}" "${QUORVANE_FFTW_LIBRARY}")
    else()
        message(WARNING "FFTW (single precision) not found; the noise suppressor uses the framework's slower FFT. "
                        "scripts/setup.sh installs libfftw3-dev.")
    endif()
endif()
