# The CLAP: the same plug-in target wrapped by clap-juce-extensions (free-audio),
# built when ZUNK_CLAP_EXTENSIONS_SOURCE names its source tree with the clap and
# clap-helpers submodules filled in (commit 51a9359 is the one built and tested
# here). Nothing in the plug-in's code needs it: the macro parameters opt into
# the host's modulation only when ZUNK_CLAP is defined.
set(ZUNK_CLAP_EXTENSIONS_SOURCE "" CACHE PATH
    "A clap-juce-extensions source tree (with clap-libs/clap and clap-libs/clap-helpers) to build the CLAP with")

set(ZUNK_CLAP_BUILT OFF)

if(NOT ZUNK_CLAP_EXTENSIONS_SOURCE)
    message(STATUS "ZUNK VST: no CLAP: set ZUNK_CLAP_EXTENSIONS_SOURCE to a clap-juce-extensions tree to build one")
    return()
endif()

if(ZUNK_SANITIZED)
    # Like the VST3 bundle there, a CLAP would only be built for nothing: the
    # sanitizer builds test the library directly.
    message(STATUS "ZUNK VST: no CLAP in a sanitizer build")
    return()
endif()

if(NOT EXISTS "${ZUNK_CLAP_EXTENSIONS_SOURCE}/CMakeLists.txt"
   OR NOT EXISTS "${ZUNK_CLAP_EXTENSIONS_SOURCE}/clap-libs/clap/include/clap/clap.h"
   OR NOT EXISTS "${ZUNK_CLAP_EXTENSIONS_SOURCE}/clap-libs/clap-helpers/include")
    message(FATAL_ERROR "ZUNK_CLAP_EXTENSIONS_SOURCE=${ZUNK_CLAP_EXTENSIONS_SOURCE} is not a clap-juce-extensions tree "
                        "with its submodules (clap-libs/clap, clap-libs/clap-helpers)")
endif()

add_subdirectory("${ZUNK_CLAP_EXTENSIONS_SOURCE}" "${CMAKE_BINARY_DIR}/clap-juce-extensions" EXCLUDE_FROM_ALL)

# Two fixes to the wrapper, made the careful way of the JUCE wrapper fixes (a
# copy changed at lines that must be there exactly once; checked against
# commit 51a9359):
# - a host's text for a value reaches the parameter as text in UTF-8, as CLAP
#   hands it over ("1.05×" was read as Latin-1 and so not understood);
# - a size the host asks for is the editor's constrainer's to decide, as in
#   the VST3 and LV2 wrappers here (the wrapper applied a rule of its own).
set(zunk_clap_wrapper_file "${ZUNK_CLAP_EXTENSIONS_SOURCE}/src/wrapper/clap-juce-wrapper.cpp")
file(READ "${zunk_clap_wrapper_file}" zunk_clap_wrapper)
zunk_patch_juce_text(zunk_clap_wrapper "${zunk_clap_wrapper_file}"
    "pbi, pbi.processorParam->getValueForText(display));"
    "pbi, pbi.processorParam->getValueForText(juce::String::fromUTF8(display)));")
zunk_patch_juce_text(zunk_clap_wrapper "${zunk_clap_wrapper_file}"
    "        *w = width;\n        *h = height;\n"
    "        {\n            // The editor's own size rule, in its own units.\n            const auto scale = (float) editorWrapper->convertToHostBounds({1000, 1000}).getWidth() / 1000.0f;\n            juce::Rectangle<int> asked{juce::roundToInt((float) *w / scale), juce::roundToInt((float) *h / scale)};\n            cst->checkBounds(asked, editorWrapper->editor->getBounds(), {}, false, false, true, true);\n            const auto hostSize = editorWrapper->convertToHostBounds(asked);\n            width = (uint32_t) hostSize.getWidth();\n            height = (uint32_t) hostSize.getHeight();\n        }\n        *w = width;\n        *h = height;\n")
set(zunk_clap_wrapper_copy "${CMAKE_CURRENT_BINARY_DIR}/clap_patched/clap-juce-wrapper.cpp")
zunk_write_patched_file("${zunk_clap_wrapper_copy}" "${zunk_clap_wrapper}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zunk_clap_wrapper_file}")
set_target_properties(clap_juce_sources PROPERTIES INTERFACE_SOURCES "${zunk_clap_wrapper_copy}")

# Parameter events take effect where the wrapper delivers them by default, at
# the start of a process call, so the output is the VST3's at the same block
# size; the parameters keep the 0..1 range the VST3 shows hosts.
clap_juce_extensions_plugin(TARGET ZunkVST
    CLAP_ID "com.quillmoor.zunkvst"
    CLAP_FEATURES audio-effect stereo multi-effects distortion)

target_link_libraries(ZunkVST PUBLIC clap_juce_extensions)
target_compile_definitions(ZunkVST PUBLIC ZUNK_CLAP=1)

set(ZUNK_CLAP_INCLUDE_DIR "${ZUNK_CLAP_EXTENSIONS_SOURCE}/clap-libs/clap/include")
set(ZUNK_CLAP_BUILT ON)
message(STATUS "ZUNK VST: CLAP from ${ZUNK_CLAP_EXTENSIONS_SOURCE}")
