# Builds the copy of the framework's VST3 wrapper that the plug-in compiles: the
# framework's own text with juce_VST3_Wrapper.patch applied. The patch holds the
# editor-view log call as the first statement of the editor view's attached() and
# removed(), the includes that declare it and the private-data check, a check of the
# private-data trailer's size before the wrapper reads at the place that size points to,
# and a check of the private data itself (WrapperPrivateData.h) before the wrapper's
# value-tree reader is given it.
#
# As a function (configure time):
#   quorvane_patch_vst3_wrapper(<wrapper source> <patched copy> <patch file>)
# As a script:
#   cmake -DWRAPPER_SOURCE=<file> -DPATCHED_SOURCE=<file> -DPATCH_FILE=<file> -P EditorViewPatch.cmake
#
# The patch is tried first without writing anything, and exactly (no fuzz): when the
# wrapper's text is not what it expects (another framework version), configuring stops
# with an error that names the place, rather than building a wrapper without the change.

# What each of the patch's hunks changes, in their order in the file.
set(_quorvane_wrapper_hunks
    "include the log's and the private-data check's headers"
    "insert the log call (start of JuceVST3Editor::attached)"
    "insert the log call (start of JuceVST3Editor::removed)"
    "check the private data before reading it (JuceVST3Component::setJucePrivateStateInformation)"
    "check the private-data trailer's size (JuceVST3Component::setStateInformation)")

function(quorvane_patch_vst3_wrapper wrapper patched patch_file)
    if(NOT EXISTS "${wrapper}")
        message(FATAL_ERROR "VST3 wrapper patch: the framework's VST3 wrapper ${wrapper} does not exist.")
    endif()
    find_program(QUORVANE_PATCH_PROGRAM patch)
    if(NOT QUORVANE_PATCH_PROGRAM)
        message(FATAL_ERROR "VST3 wrapper patch: the program 'patch' was not found (Debian package patch).")
    endif()

    get_filename_component(patched_dir "${patched}" DIRECTORY)
    file(MAKE_DIRECTORY "${patched_dir}")
    set(work "${patched}.new")
    file(COPY_FILE "${wrapper}" "${work}")

    set(patch_options --batch --fuzz=0 --no-backup-if-mismatch --reject-file=- --binary)
    execute_process(
        COMMAND "${QUORVANE_PATCH_PROGRAM}" --dry-run ${patch_options} "${work}" "${patch_file}"
        RESULT_VARIABLE dry_run_result
        OUTPUT_VARIABLE dry_run_output
        ERROR_VARIABLE dry_run_output)
    if(NOT dry_run_result EQUAL 0)
        file(REMOVE "${work}")
        set(places "")
        string(REGEX MATCHALL "Hunk #[0-9]+ FAILED" failed_hunks "${dry_run_output}")
        foreach(failed IN LISTS failed_hunks)
            string(REGEX REPLACE "Hunk #([0-9]+) FAILED" "\\1" number "${failed}")
            math(EXPR index "${number} - 1")
            list(GET _quorvane_wrapper_hunks ${index} place)
            string(APPEND places "\n  cannot find the place to ${place}")
        endforeach()
        message(FATAL_ERROR
            "VST3 wrapper patch: ${patch_file} does not apply to ${wrapper}:${places}\n"
            "The framework's VST3 wrapper is not the version this build expects; the patch "
            "needs updating.\n${dry_run_output}")
    endif()

    execute_process(
        COMMAND "${QUORVANE_PATCH_PROGRAM}" --silent ${patch_options} "${work}" "${patch_file}"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0)
        file(REMOVE "${work}")
        message(FATAL_ERROR "VST3 wrapper patch: applying ${patch_file} failed after its dry run passed:\n${patch_output}")
    endif()

    # The removed() call tests the view's content pointer by this member's name.
    file(READ "${work}" text)
    string(FIND "${text}" "std::unique_ptr<ContentWrapperComponent> component;" member_at)
    if(member_at EQUAL -1)
        file(REMOVE "${work}")
        message(FATAL_ERROR
            "VST3 wrapper patch: JuceVST3Editor's content member 'component' was not found in "
            "${wrapper}; the patch needs updating.")
    endif()

    # Rewritten only when the text changes, so a reconfigure does not rebuild the wrapper.
    file(COPY_FILE "${work}" "${patched}" ONLY_IF_DIFFERENT)
    file(REMOVE "${work}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    foreach(required IN ITEMS WRAPPER_SOURCE PATCHED_SOURCE PATCH_FILE)
        if(NOT DEFINED ${required})
            message(FATAL_ERROR "VST3 wrapper patch: ${required} is not set.")
        endif()
    endforeach()
    quorvane_patch_vst3_wrapper("${WRAPPER_SOURCE}" "${PATCHED_SOURCE}" "${PATCH_FILE}")
endif()
