# Windows-only programs that check the plug-in's own code on Windows or under Wine
# (included from WindowsModule.cmake, so only the mingw-w64 cross-build has them).
#
# quorvane_platform_check: the folders and the process number the module works with
# (default profile folder, application-data folder, diagnostic log file) against what
# the shell and the kernel answer directly. It links the shared-code library the module
# is built from, so it runs the shipped code; scripts/windows/build.sh builds it and
# scripts/windows/wine-session.sh runs it before the Wine host.

# The consumer helpers are defined after this file is read; their file only defines
# functions, so reading it here as well is harmless.
include(QuorvaneConsumers)

add_executable(quorvane_platform_check
    "${PROJECT_SOURCE_DIR}/tools/platform-check/PlatformCheck.cpp")
quorvane_link_plugin_code(quorvane_platform_check)
target_link_libraries(quorvane_platform_check PRIVATE shell32)
# Runs under Wine with no DLL beside it, like the module.
if(MINGW)
    target_link_options(quorvane_platform_check PRIVATE
        -static-libgcc -static-libstdc++ -static
        $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

# quorvane-math-check: the float functions' checker, built for Windows as well, so that
# scripts/windows/run-tests.sh can compare the hash of their outputs under Wine with the
# native build's (the same bits from both compilers and both C runtimes).
if(NOT QUORVANE_BUILD_TOOLS)
    add_subdirectory("${PROJECT_SOURCE_DIR}/tools/math-check" "${PROJECT_BINARY_DIR}/tools/math-check")
endif()
