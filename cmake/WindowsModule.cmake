# Windows-only settings of the plug-in module (the mingw-w64 cross-build).
#
# The version resource: the module's file and product version is 1.1.0, while the
# plug-in's own version (factory, class information, editor) stays the project
# VERSION. JUCE 7.0.5 adds no resource to plug-in targets, so the build generates
# one with JUCE's own generator (juceaide rcfile) from a copy of the plug-in's
# information file that carries the resource version.

# Script mode (cmake -P, run by the build after juceaide): JUCE's generated resource
# sets only the fixed file version; give the fixed part the product version, the
# operating system and the file type of a DLL as well, so tools that read the fixed
# part (rather than the strings) show the same version.
if(CMAKE_SCRIPT_MODE_FILE)
    file(READ "${QUORVANE_RC_FILE}" rc_text)
    if(NOT rc_text MATCHES "PRODUCTVERSION")
        string(REGEX MATCH "FILEVERSION[ \t]+([0-9,]+)" file_version_line "${rc_text}")
        if(NOT file_version_line)
            message(FATAL_ERROR "No FILEVERSION in ${QUORVANE_RC_FILE}")
        endif()
        string(REPLACE "${file_version_line}"
            "${file_version_line}\nPRODUCTVERSION ${CMAKE_MATCH_1}\nFILEOS 0x40004\nFILETYPE 0x2"
            rc_text "${rc_text}")
        file(WRITE "${QUORVANE_RC_FILE}" "${rc_text}")
    endif()
    return()
endif()

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    return()
endif()

set(QUORVANE_RESOURCE_VERSION "1.1.0" CACHE STRING
    "File and product version written into the module's version resource")

# --- image codecs --------------------------------------------------------------
# Debian's JUCE has its bundled libpng and libjpeg removed (its juce_core.h turns
# JUCE_INCLUDE_PNGLIB_CODE and JUCE_INCLUDE_JPEGLIB_CODE off); the cross-build links
# static ones built from Debian's source packages (scripts/windows/build-image-libs.sh),
# found through CMAKE_PREFIX_PATH. zlib comes from the mingw sysroot. JUCE's own
# release, as a Windows developer gets it, still carries them and needs none of this.
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_graphics/image_formats/pnglib")
    find_path(QUORVANE_PNG_INCLUDE_DIR png.h REQUIRED)
    find_path(QUORVANE_JPEG_INCLUDE_DIR jpeglib.h REQUIRED)
    # With MSVC, the libraries of a package manager (static ones keep the module
    # self-contained): the names below are those of libpng's, libjpeg-turbo's and zlib's
    # own CMake builds.
    find_library(QUORVANE_PNG_LIBRARY NAMES libpng16.a libpng.a libpng16_static libpng16 REQUIRED)
    find_library(QUORVANE_JPEG_LIBRARY NAMES libjpeg.a jpeg-static jpeg REQUIRED)

    target_include_directories(Quorvane PRIVATE
        "${QUORVANE_PNG_INCLUDE_DIR}" "${QUORVANE_JPEG_INCLUDE_DIR}")
    if(MINGW)
        # zlib by name: with -static on the module's link, -lz resolves to the sysroot's
        # static archive rather than to the import library of zlib1.dll.
        set(quorvane_zlib z)
    else()
        find_library(QUORVANE_ZLIB_LIBRARY NAMES zlibstatic zlib z REQUIRED)
        set(quorvane_zlib "${QUORVANE_ZLIB_LIBRARY}")
    endif()
    target_link_libraries(Quorvane PUBLIC
        "${QUORVANE_PNG_LIBRARY}" "${QUORVANE_JPEG_LIBRARY}" "${quorvane_zlib}")
endif()

# --- a self-contained module ----------------------------------------------------
# The module must import nothing but Windows' own DLLs: the GCC runtime, the C++
# library and winpthread are linked in. The options go on the module target itself;
# those of the shared-code library never reach the module's link. (An MSVC build
# chooses its runtime with CMAKE_MSVC_RUNTIME_LIBRARY, the same for every library.)
if(MINGW)
    target_link_options(Quorvane_VST3 PRIVATE
        -static-libgcc -static-libstdc++ -static
        $<$<CONFIG:Release,MinSizeRel>:-s>)

    # The programs built beside the module (the platform check, the test programs, the
    # benchmarks) run under Wine with no DLL beside them either.
    add_link_options(-static-libgcc -static-libstdc++ -static)
endif()

# --- version resource -------------------------------------------------------------
get_target_property(quorvane_info_file Quorvane JUCE_INFO_FILE)
if(NOT quorvane_info_file OR NOT EXISTS "${quorvane_info_file}")
    message(FATAL_ERROR "The plug-in's JUCE information file was not found")
endif()
get_target_property(quorvane_generated_dir Quorvane JUCE_GENERATED_SOURCES_DIRECTORY)

# The file is a list of records "KEY<unit separator>value<record separator>".
# Only the VERSION record changes; BUILD_VERSION and the rest stay as JUCE wrote them.
file(READ "${quorvane_info_file}" quorvane_info)
string(ASCII 30 quorvane_rs)
string(ASCII 31 quorvane_us)
get_target_property(quorvane_plugin_version Quorvane JUCE_VERSION)
set(quorvane_version_record "${quorvane_rs}VERSION${quorvane_us}${quorvane_plugin_version}${quorvane_rs}")
if(quorvane_info MATCHES "^VERSION${quorvane_us}")
    set(quorvane_info "${quorvane_rs}${quorvane_info}")
endif()
string(FIND "${quorvane_info}" "${quorvane_version_record}" quorvane_version_at)
if(quorvane_version_at LESS 0)
    message(FATAL_ERROR "No VERSION record in ${quorvane_info_file}")
endif()
string(REPLACE "${quorvane_version_record}"
    "${quorvane_rs}VERSION${quorvane_us}${QUORVANE_RESOURCE_VERSION}${quorvane_rs}"
    quorvane_resource_info "${quorvane_info}")
string(REGEX REPLACE "^${quorvane_rs}" "" quorvane_resource_info "${quorvane_resource_info}")
set(quorvane_resource_info_file "${quorvane_generated_dir}/ResourceInfo.txt")
# Rewritten only when it changes, so a reconfigure does not rebuild the resource.
file(WRITE "${quorvane_resource_info_file}.new" "${quorvane_resource_info}")
file(COPY_FILE "${quorvane_resource_info_file}.new" "${quorvane_resource_info_file}" ONLY_IF_DIFFERENT)
file(REMOVE "${quorvane_resource_info_file}.new")

set(quorvane_resource_rc "${quorvane_generated_dir}/ModuleVersion.rc")
add_custom_command(OUTPUT "${quorvane_resource_rc}"
    COMMAND juce::juceaide rcfile "${quorvane_resource_info_file}" "${quorvane_resource_rc}"
    COMMAND "${CMAKE_COMMAND}" "-DQUORVANE_RC_FILE=${quorvane_resource_rc}"
            -P "${CMAKE_CURRENT_LIST_FILE}"
    DEPENDS "${quorvane_resource_info_file}" "${CMAKE_CURRENT_LIST_FILE}"
    VERBATIM)
target_sources(Quorvane_VST3 PRIVATE "${quorvane_resource_rc}")

include(WindowsChecks)
