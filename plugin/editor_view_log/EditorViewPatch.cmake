# Builds the copy of the framework's VST3 wrapper that the plug-in compiles: the same
# text, with the editor-view log call as the first statement of the editor view's
# attached() and removed(), and the include that declares it. Nothing else changes.
#
# As a function (configure time):
#   quorvane_patch_vst3_editor_view(<wrapper source> <patched copy> <log header>)
# As a script:
#   cmake -DWRAPPER_SOURCE=<file> -DPATCHED_SOURCE=<file> -DLOG_HEADER=<file> -P EditorViewPatch.cmake
#
# It stops with an error naming the missing place when the wrapper's text is not what
# the insertion expects (another framework version), rather than building a wrapper
# without the log.

# Inserts <insertion> right after the single occurrence of <anchor> in <text_var>.
function(_quorvane_insert_after text_var anchor insertion what wrapper)
    set(text "${${text_var}}")
    string(FIND "${text}" "${anchor}" first)
    if(first EQUAL -1)
        message(FATAL_ERROR
            "Editor-view log: cannot find the place to insert the log call (${what}) in "
            "${wrapper}. The framework's VST3 wrapper is not the version this build "
            "expects; the editor-view patch needs updating.")
    endif()
    string(FIND "${text}" "${anchor}" last REVERSE)
    if(NOT first EQUAL last)
        message(FATAL_ERROR
            "Editor-view log: the place to insert the log call (${what}) occurs more than "
            "once in ${wrapper}; the editor-view patch needs updating.")
    endif()

    string(LENGTH "${anchor}" anchor_length)
    math(EXPR split "${first} + ${anchor_length}")
    string(SUBSTRING "${text}" 0 ${split} head)
    string(SUBSTRING "${text}" ${split} -1 tail)
    set(${text_var} "${head}${insertion}${tail}" PARENT_SCOPE)
endfunction()

function(quorvane_patch_vst3_editor_view wrapper patched log_header)
    if(NOT EXISTS "${wrapper}")
        message(FATAL_ERROR "Editor-view log: the framework's VST3 wrapper ${wrapper} does not exist.")
    endif()

    # CMake reads text with CR LF turned into LF; the copy is written back with the
    # framework's own line ends, so it differs from it by the inserted lines alone.
    file(READ "${wrapper}" original)
    file(SIZE "${wrapper}" original_bytes)
    string(LENGTH "${original}" original_length)
    string(REPLACE "\n" "" without_line_feeds "${original}")
    string(LENGTH "${without_line_feeds}" without_line_feeds_length)
    math(EXPR line_count "${original_length} - ${without_line_feeds_length}")
    math(EXPR crlf_bytes "${original_length} + ${line_count}")
    if(original_bytes EQUAL original_length)
        set(line_end "\n")
        set(line_end_length 1)
    elseif(original_bytes EQUAL crlf_bytes)
        set(line_end "\r\n")
        set(line_end_length 2)
    else()
        message(FATAL_ERROR "Editor-view log: ${wrapper} mixes line ends; the editor-view patch cannot keep them.")
    endif()
    set(text "${original}")

    set(include_line "#include \"${log_header}\"\n")
    set(attached_call "            ::appendEditorViewDiagLine (::editorViewAttachedText (parent));\n")
    set(removed_call "            ::appendEditorViewDiagLine (::editorViewRemovedText (component != nullptr));\n")

    # At file scope, after the last of the wrapper's own framework includes.
    _quorvane_insert_after(text
        "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n"
        "${include_line}" "include of the log header" "${wrapper}")

    _quorvane_insert_after(text
        "        tresult PLUGIN_API attached (void* parent, FIDString type) override\n        {\n"
        "${attached_call}" "start of JuceVST3Editor::attached" "${wrapper}")

    _quorvane_insert_after(text
        "        tresult PLUGIN_API removed() override\n        {\n"
        "${removed_call}" "start of JuceVST3Editor::removed" "${wrapper}")

    # The view's content pointer must be the member the removed() call tests.
    string(FIND "${text}" "std::unique_ptr<ContentWrapperComponent> component;" member_at)
    if(member_at EQUAL -1)
        message(FATAL_ERROR
            "Editor-view log: JuceVST3Editor's content member 'component' was not found in "
            "${wrapper}; the editor-view patch needs updating.")
    endif()

    # Taking the three insertions out again must give back the framework's text exactly.
    set(check "${text}")
    foreach(inserted IN ITEMS "${include_line}" "${attached_call}" "${removed_call}")
        string(REPLACE "${inserted}" "" check "${check}")
    endforeach()
    if(NOT check STREQUAL original)
        message(FATAL_ERROR "Editor-view log: the patched wrapper differs from ${wrapper} by more than the log calls.")
    endif()

    # Rewritten only when the text changes, so a reconfigure does not rebuild the wrapper.
    get_filename_component(patched_dir "${patched}" DIRECTORY)
    file(MAKE_DIRECTORY "${patched_dir}")
    if(line_end STREQUAL "\r\n")
        string(REPLACE "\n" "\r\n" text "${text}")
    endif()
    file(WRITE "${patched}.new" "${text}")
    file(SIZE "${patched}.new" patched_bytes)
    # Each inserted line adds its text and one line end.
    string(LENGTH "${include_line}${attached_call}${removed_call}" inserted_length)
    math(EXPR expected_bytes "${original_bytes} + ${inserted_length} - 3 + 3 * ${line_end_length}")
    if(NOT patched_bytes EQUAL expected_bytes)
        message(FATAL_ERROR "Editor-view log: the patched copy of ${wrapper} has an unexpected size.")
    endif()
    file(COPY_FILE "${patched}.new" "${patched}" ONLY_IF_DIFFERENT)
    file(REMOVE "${patched}.new")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    foreach(required IN ITEMS WRAPPER_SOURCE PATCHED_SOURCE LOG_HEADER)
        if(NOT DEFINED ${required})
            message(FATAL_ERROR "Editor-view log: ${required} is not set.")
        endif()
    endforeach()
    quorvane_patch_vst3_editor_view("${WRAPPER_SOURCE}" "${PATCHED_SOURCE}" "${LOG_HEADER}")
endif()
