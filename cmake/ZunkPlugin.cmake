# The plug-in: a static "shared code" library (ZunkVST) that holds all of the
# plug-in's own code and the JUCE modules, and the VST3 bundle built on top of it.
# Tests, benchmarks and tools link ZunkVST directly, without the VST3 wrapper.

juce_add_plugin(ZunkVST
    PRODUCT_NAME "ZUNK VST"
    COMPANY_NAME "Quillmoor"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    BUNDLE_ID "com.quillmoor.zunkvst"
    PLUGIN_MANUFACTURER_CODE Qlmr
    PLUGIN_CODE Znvt
    VERSION 0.1.0
    FORMATS VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE)

# One class per stage and one file per mapping area: new files join the
# library without touching this list.
file(GLOB ZUNK_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/source/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/mapping/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/debug/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/shared/dsp/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/shared/simd/*.cpp)
target_sources(ZunkVST PRIVATE ${ZUNK_PLUGIN_SOURCES})

target_include_directories(ZunkVST
    PUBLIC
        ${CMAKE_CURRENT_SOURCE_DIR}/source
        ${CMAKE_CURRENT_SOURCE_DIR}
    PRIVATE
        # The VST3 wrapper's VST2-compatible state chunk header lives here.
        ${CMAKE_CURRENT_SOURCE_DIR}/compat)

target_compile_definitions(ZunkVST
    PUBLIC
        ${ZUNK_JUCE_DEFINITIONS}
        JUCE_VST3_CAN_REPLACE_VST2=1)

target_link_libraries(ZunkVST
    PRIVATE
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_basics
        juce::juce_recommended_warning_flags
    PUBLIC
        juce::juce_recommended_config_flags)

# Consumers of the library (tests, benchmarks) include the JUCE module headers
# but must not compile the module sources a second time.
get_target_property(ZUNK_JUCE_MODULE_INCLUDES juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(ZunkVST SYSTEM PUBLIC ${ZUNK_JUCE_MODULE_INCLUDES})

find_package(Threads REQUIRED)
target_link_libraries(ZunkVST PUBLIC Threads::Threads)

# JUCE 7.0.5's VST3 wrapper heap-allocates on the audio thread once per block:
# setUpInputChannels (juce_VST3Common.h) copies each bus's DynamicChannelMapping
# by value, and the copy's std::vector and BigInteger allocate. The wrapper is
# compiled against a copy of that one header in which the mapping is bound by
# reference instead (safe: the map is not modified while the loop runs);
# nothing else in it changes, line endings aside. The copy is made here from the
# installed JUCE, goes on the include path of the wrapper's target only (ahead
# of the system module path), and the configure step stops if the line is not
# there exactly once: another JUCE version needs this looked at again. The
# shared-code library never sees the copy: the only other user of the header,
# JUCE's VST3 hosting, is compiled out in a plug-in.
option(ZUNK_FIX_VST3_WRAPPER_ALLOCATION
       "Compile the VST3 wrapper against a copy of juce_VST3Common.h that does not allocate per block" ON)

if(ZUNK_FIX_VST3_WRAPPER_ALLOCATION)
    set(zunk_vst3_common_relative juce_audio_processors/format_types/juce_VST3Common.h)
    find_file(ZUNK_JUCE_VST3_COMMON_HEADER ${zunk_vst3_common_relative}
              PATHS ${ZUNK_JUCE_MODULE_INCLUDES} NO_DEFAULT_PATH NO_CACHE)

    if(NOT ZUNK_JUCE_VST3_COMMON_HEADER)
        message(FATAL_ERROR "${zunk_vst3_common_relative} not found under ${ZUNK_JUCE_MODULE_INCLUDES}")
    endif()

    file(READ ${ZUNK_JUCE_VST3_COMMON_HEADER} zunk_vst3_common)
    set(zunk_copying_line   "const auto mapping = map[busIndex];")
    set(zunk_reference_line "const auto& mapping = map[busIndex]; // bound by reference: a copy allocates on the audio thread")
    string(FIND "${zunk_vst3_common}" "${zunk_copying_line}" zunk_first)
    string(FIND "${zunk_vst3_common}" "${zunk_copying_line}" zunk_last REVERSE)

    if(zunk_first EQUAL -1 OR NOT zunk_first EQUAL zunk_last)
        message(FATAL_ERROR
            "${ZUNK_JUCE_VST3_COMMON_HEADER} does not contain the line '${zunk_copying_line}' exactly once. "
            "This JUCE version differs from the one the VST3 wrapper's audio-thread allocation fix was made for: "
            "check whether its setUpInputChannels still copies the channel mapping per block, then update or "
            "drop this fix (or configure with -DZUNK_FIX_VST3_WRAPPER_ALLOCATION=OFF to build with JUCE's header as it is).")
    endif()

    string(REPLACE "${zunk_copying_line}" "${zunk_reference_line}" zunk_vst3_common "${zunk_vst3_common}")

    # Rewritten only when it changes, so re-configuring doesn't rebuild the wrapper.
    set(zunk_patched_modules ${CMAKE_CURRENT_BINARY_DIR}/juce_patched_modules)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/juce_VST3Common.h.new "${zunk_vst3_common}")
    configure_file(${CMAKE_CURRENT_BINARY_DIR}/juce_VST3Common.h.new
                   ${zunk_patched_modules}/${zunk_vst3_common_relative} COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZUNK_JUCE_VST3_COMMON_HEADER})

    # The wrapper includes the header as <juce_audio_processors/format_types/...>;
    # a plain -I directory is searched before the -isystem module path.
    target_include_directories(ZunkVST_VST3 BEFORE PRIVATE ${zunk_patched_modules})
endif()
