# Builds the copy of the framework's VST3 wrapper that the plug-in compiles: the
# framework's own text with juce_VST3_Wrapper.patch applied. The patch holds the
# editor-view log call as the first statement of the editor view's attached() and
# removed(), the includes that declare it and the private-data check, a check of the
# private-data trailer's size before the wrapper reads at the place that size points to,
# and a check of the private data itself (WrapperPrivateData.h) before the wrapper's
# value-tree reader is given it. The copy includes its buffer mapping header from
# beside itself: a copy of the framework's juce_VST3Common.h with juce_VST3Common.patch
# applied, whose input-channel set-up reads each bus's channel mapping in place instead
# of copying it (the copy allocated its channel list on the audio thread, every block).
#
# As functions (configure time):
#   quorvane_patch_vst3_wrapper(<wrapper source> <patched copy> <patch file>)
#   quorvane_patch_vst3_common(<juce_VST3Common.h> <patched copy> <patch file>)
# As a script (the wrapper):
#   cmake -DWRAPPER_SOURCE=<file> -DPATCHED_SOURCE=<file> -DPATCH_FILE=<file> -P EditorViewPatch.cmake
#
# A patch is tried first without writing anything, and exactly (no fuzz): when the
# framework's text is not what it expects (another framework version), configuring stops
# with an error that names the place, rather than building a wrapper without the change.

# What each of the patch's hunks changes, in their order in the file.
set(_quorvane_wrapper_hunks
    "include the log's and the private-data check's headers and the patched buffer mapping"
    "insert the log call (start of JuceVST3Editor::attached)"
    "insert the log call (start of JuceVST3Editor::removed)"
    "check the private data before reading it (JuceVST3Component::setJucePrivateStateInformation)"
    "check the private-data trailer's size (JuceVST3Component::setStateInformation)")
set(_quorvane_common_hunks
    "read each input bus's channel mapping in place (ClientBufferMapperData::setUpInputChannels)")

# Applies <patch_file> to a copy of <source> written to <patched>; <hunks_variable> names
# the list that says, hunk by hunk, what each changes. Leaves the patched text in
# <patched>.new for the caller to check, then to move with _quorvane_patch_finish.
function(_quorvane_patch_framework_file what source patched patch_file hunks_variable)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "${what} patch: the framework's ${source} does not exist.")
    endif()
    find_program(QUORVANE_PATCH_PROGRAM patch)
    if(NOT QUORVANE_PATCH_PROGRAM)
        message(FATAL_ERROR "${what} patch: the program 'patch' was not found (Debian package patch).")
    endif()

    get_filename_component(patched_dir "${patched}" DIRECTORY)
    file(MAKE_DIRECTORY "${patched_dir}")
    set(work "${patched}.new")
    file(COPY_FILE "${source}" "${work}")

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
            list(GET ${hunks_variable} ${index} place)
            string(APPEND places "\n  cannot find the place to ${place}")
        endforeach()
        message(FATAL_ERROR
            "${what} patch: ${patch_file} does not apply to ${source}:${places}\n"
            "The framework's file is not the version this build expects; the patch "
            "needs updating.\n${dry_run_output}")
    endif()

    execute_process(
        COMMAND "${QUORVANE_PATCH_PROGRAM}" --silent ${patch_options} "${work}" "${patch_file}"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0)
        file(REMOVE "${work}")
        message(FATAL_ERROR "${what} patch: applying ${patch_file} failed after its dry run passed:\n${patch_output}")
    endif()
endfunction()

# Rewritten only when the text changes, so a reconfigure does not rebuild the wrapper.
function(_quorvane_patch_finish patched)
    file(COPY_FILE "${patched}.new" "${patched}" ONLY_IF_DIFFERENT)
    file(REMOVE "${patched}.new")
endfunction()

function(quorvane_patch_vst3_wrapper wrapper patched patch_file)
    _quorvane_patch_framework_file("VST3 wrapper" "${wrapper}" "${patched}" "${patch_file}" _quorvane_wrapper_hunks)

    # The removed() call tests the view's content pointer by this member's name.
    file(READ "${patched}.new" text)
    string(FIND "${text}" "std::unique_ptr<ContentWrapperComponent> component;" member_at)
    if(member_at EQUAL -1)
        file(REMOVE "${patched}.new")
        message(FATAL_ERROR
            "VST3 wrapper patch: JuceVST3Editor's content member 'component' was not found in "
            "${wrapper}; the patch needs updating.")
    endif()
    _quorvane_patch_finish("${patched}")
endfunction()

function(quorvane_patch_vst3_common common patched patch_file)
    _quorvane_patch_framework_file("VST3 buffer mapping" "${common}" "${patched}" "${patch_file}" _quorvane_common_hunks)
    _quorvane_patch_finish("${patched}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    foreach(required IN ITEMS WRAPPER_SOURCE PATCHED_SOURCE PATCH_FILE)
        if(NOT DEFINED ${required})
            message(FATAL_ERROR "VST3 wrapper patch: ${required} is not set.")
        endif()
    endforeach()
    quorvane_patch_vst3_wrapper("${WRAPPER_SOURCE}" "${PATCHED_SOURCE}" "${PATCH_FILE}")
endif()
