# The two Inter 4.000 typefaces, compiled into the plug-in as binary data.
#
# No font file is committed: the build takes the WOFF2 files of the npm package
# inter-ui@4.0.0 (installed by scripts/fetch-fonts.sh) and turns them into TrueType
# files in the build tree with woff2_decompress (Debian package woff2). The resource
# names follow the TrueType file names: InterRegular.ttf -> BinaryData::InterRegular_ttf.

set(QUORVANE_INTER_PACKAGE_DIR "${PROJECT_SOURCE_DIR}/third_party/npm/node_modules/inter-ui"
    CACHE PATH "Folder of the npm package inter-ui@4.0.0")

find_program(QUORVANE_WOFF2_DECOMPRESS woff2_decompress REQUIRED)

set(quorvane_inter_version_file "${QUORVANE_INTER_PACKAGE_DIR}/package.json")
if(NOT EXISTS "${quorvane_inter_version_file}")
    message(FATAL_ERROR "Inter fonts not found in ${QUORVANE_INTER_PACKAGE_DIR}; run scripts/fetch-fonts.sh (or scripts/setup.sh) first")
endif()
file(READ "${quorvane_inter_version_file}" quorvane_inter_package_json)
string(JSON quorvane_inter_version GET "${quorvane_inter_package_json}" version)
if(NOT quorvane_inter_version STREQUAL "4.0.0")
    message(FATAL_ERROR "inter-ui ${quorvane_inter_version} found, 4.0.0 needed (run scripts/fetch-fonts.sh)")
endif()

set(quorvane_font_dir "${CMAKE_CURRENT_BINARY_DIR}/resources/fonts")
file(MAKE_DIRECTORY "${quorvane_font_dir}")

# resource file name -> WOFF2 file of the package
set(quorvane_fonts "InterRegular=Inter-Regular" "InterBold=Inter-Bold")
set(quorvane_font_files)

foreach(pair IN LISTS quorvane_fonts)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 resource_name)
    list(GET pair 1 package_name)
    set(woff2_source "${QUORVANE_INTER_PACKAGE_DIR}/web/${package_name}.woff2")
    set(woff2_copy "${quorvane_font_dir}/${resource_name}.woff2")
    set(ttf_file "${quorvane_font_dir}/${resource_name}.ttf")
    if(NOT EXISTS "${woff2_source}")
        message(FATAL_ERROR "Missing ${woff2_source}; run scripts/fetch-fonts.sh")
    endif()

    # The framework's binary-data step checks at configure time that its inputs exist,
    # so a fresh build tree converts once now; the custom command below keeps the file
    # up to date from then on.
    if(NOT EXISTS "${ttf_file}")
        file(COPY_FILE "${woff2_source}" "${woff2_copy}")
        execute_process(COMMAND "${QUORVANE_WOFF2_DECOMPRESS}" "${woff2_copy}"
            RESULT_VARIABLE woff2_result OUTPUT_QUIET ERROR_QUIET)
        if(NOT woff2_result EQUAL 0 OR NOT EXISTS "${ttf_file}")
            message(FATAL_ERROR "woff2_decompress failed on ${woff2_copy}")
        endif()
    endif()

    add_custom_command(OUTPUT "${ttf_file}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${woff2_source}" "${woff2_copy}"
        COMMAND "${QUORVANE_WOFF2_DECOMPRESS}" "${woff2_copy}"
        DEPENDS "${woff2_source}"
        COMMENT "Converting ${package_name}.woff2 to ${resource_name}.ttf"
        VERBATIM)
    list(APPEND quorvane_font_files "${ttf_file}")
endforeach()

juce_add_binary_data(QuorvaneFonts SOURCES ${quorvane_font_files})

# The framework's generator depends only on its list of inputs; make it also follow
# the converted fonts themselves.
add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_QuorvaneFonts/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${quorvane_font_files})

target_link_libraries(Quorvane PRIVATE QuorvaneFonts)
