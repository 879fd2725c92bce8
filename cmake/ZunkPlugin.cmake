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
