# The plug-in: a static "shared code" library (ZunkVST) that holds all of the
# plug-in's own code and the JUCE modules, and the VST3 and LV2 bundles built on
# top of it. Tests, benchmarks and tools link ZunkVST directly, without a wrapper.

# The LV2 plug-in's identity. Hosts store it in their sessions, so it never
# changes; it lives under the product's own name, not a web address we would
# have to keep. JUCE derives its parameter, UI and state URIs from it by
# appending ":<name>". (JUCE's configure step warns that it has no "http"
# prefix; LV2 takes any URI, and lilv and lv2_validate accept this one.)
set(ZUNK_LV2_URI "urn:quillmoor:zunkvst")

# JUCE writes the LV2 bundle's Turtle files after the link by running
# juce_lv2_helper on the built library. Debian's package ships that helper
# ready-built (imported as juce::juce_lv2_helper), but JUCE's post-build step
# asks for a target named plainly juce_lv2_helper and, finding none, compiles
# another copy from the module sources. Giving the installed helper that name
# makes the step use it.
if(TARGET juce::juce_lv2_helper AND NOT TARGET juce_lv2_helper)
    get_target_property(zunk_lv2_helper_configs juce::juce_lv2_helper IMPORTED_CONFIGURATIONS)
    list(GET zunk_lv2_helper_configs 0 zunk_lv2_helper_config)
    get_target_property(zunk_lv2_helper_location juce::juce_lv2_helper
                        IMPORTED_LOCATION_${zunk_lv2_helper_config})

    if(zunk_lv2_helper_location AND EXISTS "${zunk_lv2_helper_location}")
        add_executable(juce_lv2_helper IMPORTED)
        set_target_properties(juce_lv2_helper PROPERTIES IMPORTED_LOCATION "${zunk_lv2_helper_location}")
    endif()
endif()

# Sanitizer builds make no LV2 bundle: juce_lv2_helper, an ordinary program,
# cannot load an instrumented library to write its Turtle files (ThreadSanitizer:
# "cannot allocate memory in static TLS block"; AddressSanitizer: "ASan runtime
# does not come first in initial library list"), and the LV2 tests don't run
# in those builds anyway.
set(ZUNK_PLUGIN_FORMATS VST3)
if(NOT ZUNK_SANITIZED)
    list(APPEND ZUNK_PLUGIN_FORMATS LV2)
endif()

juce_add_plugin(ZunkVST
    PRODUCT_NAME "ZUNK VST"
    COMPANY_NAME "Quillmoor"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    BUNDLE_ID "com.quillmoor.zunkvst"
    PLUGIN_MANUFACTURER_CODE Qlmr
    PLUGIN_CODE Znvt
    VERSION 0.1.0
    FORMATS ${ZUNK_PLUGIN_FORMATS}
    LV2URI "${ZUNK_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE)

# A sanitizer build makes the VST3 bundle only for what loads it there (the
# host fuzzer): its other tests drive the library directly.
if(ZUNK_SANITIZED)
    set_target_properties(ZunkVST_VST3 PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

if(TARGET ZunkVST_LV2)
    # Debian's JUCE reads the LV2 URI (juce_CheckSettingMacros.h) before the
    # LV2 wrapper includes the JuceLV2Defines.h that juce_add_plugin writes,
    # and falls back, with a warning, to the product name, "ZUNK VST", which is
    # no URI at all. The shared code's plug-in utilities read the same header.
    target_compile_definitions(ZunkVST PRIVATE JucePlugin_LV2URI="${ZUNK_LV2_URI}")
    target_compile_definitions(ZunkVST_LV2 PRIVATE JucePlugin_LV2URI="${ZUNK_LV2_URI}")

    # JUCE 7.0.5's Turtle files carry a few statements that lv2_validate
    # rejects (see the script); they are corrected right after juce_lv2_helper
    # writes them. POST_BUILD steps run in the order they were added, so this
    # follows JUCE's.
    add_custom_command(TARGET ZunkVST_LV2 POST_BUILD
        COMMAND ${CMAKE_COMMAND}
                -D "ZUNK_LV2_BUNDLE=$<TARGET_FILE_DIR:ZunkVST_LV2>"
                -D "ZUNK_LV2_URI=${ZUNK_LV2_URI}"
                -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ZunkLv2Turtle.cmake
        VERBATIM)
endif()

# One class per stage and one file per mapping area: new files join the
# library without touching this list.
file(GLOB ZUNK_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/source/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/mapping/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/debug/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/presets/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/shared/dsp/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/shared/env/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/shared/simd/*.cpp)
target_sources(ZunkVST PRIVATE ${ZUNK_PLUGIN_SOURCES})

# The eight- and sixteen-lane maths kernels and the wide biquad kernels: only
# these files are built for AVX2 and AVX-512, and the library calls into them
# only on processors that report those at run time. No FMA is enabled (and contraction stays off), so
# the kernels keep one rounding per operation; the fused mix, whose plain
# form calls std::fma, is the one file built with FMA.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/shared/simd/VectorMathsAvx2.cpp
        PROPERTIES COMPILE_OPTIONS "-mavx2")
    # The one kernel whose plain form is itself a fused multiply-add.
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/shared/simd/VectorOpsFma.cpp
        PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
    set(zunk_avx512_options -mavx512f -mavx512dq)
    # AddressSanitizer's stack-use-after-return check moves frames to a
    # separate stack aligned to fewer than the 64 bytes the AVX-512 register
    # spills need; in that file it is left out (the rest keeps it).
    if(ZUNK_ASAN)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            list(APPEND zunk_avx512_options --param=asan-use-after-return=0)
        else()
            list(APPEND zunk_avx512_options -fsanitize-address-use-after-return=never)
        endif()
    endif()
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/shared/simd/VectorMathsAvx512.cpp
        PROPERTIES COMPILE_OPTIONS "${zunk_avx512_options}")
    # The skewed biquad kernels again, in the SSE2 instructions' AVX-512
    # encoding: with 32 registers their states stay out of memory.
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/shared/simd/BiquadAvx512.cpp
        PROPERTIES COMPILE_OPTIONS "${zunk_avx512_options};-mavx512vl")
    # The skewed all-pass chains, four stages of all four chains per register.
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/shared/simd/AllpassChainsAvx512.cpp
        PROPERTIES COMPILE_OPTIONS "${zunk_avx512_options};-mavx512vl")
    # The upward stage's pipelined pair loop: the double-precision maths and
    # the SSE2 recursions side by side in 32 registers.
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/shared/simd/UpwardAvx512.cpp
        PROPERTIES COMPILE_OPTIONS "${zunk_avx512_options};-mavx512vl")
    # The reverb's fused run: the SSE2 kernel with broadcasts from memory and
    # three-operand forms in 32 registers.
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/shared/simd/ReverbAvx512.cpp
        PROPERTIES COMPILE_OPTIONS "${zunk_avx512_options};-mavx512vl")
endif()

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

# JUCE's recommended configuration flags only add -O3 to a release build,
# which the release flags already give every target. Kept private, they do not
# come after the options of the programs that link the library, so the test
# programs can compile at a level of their own (tests/CMakeLists.txt).
target_link_libraries(ZunkVST
    PRIVATE
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_basics
        juce::juce_recommended_warning_flags
        juce::juce_recommended_config_flags)

# In the sanitizer builds JUCE's own modules compile at -O1: instrumented, at
# -O3 they take half as long again (the GUI module alone: 279 s instead of
# 187 s). The plug-in's code keeps -O3, where the tests' long loops run.
# Without contraction or fast-math the optimisation level changes no result.
if(ZUNK_SANITIZED)
    get_target_property(zunk_juce_modules_dir juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    file(GLOB zunk_juce_module_units ${zunk_juce_modules_dir}/juce_*/juce_*.cpp ${zunk_juce_modules_dir}/juce_*/juce_*.c)
    set_source_files_properties(${zunk_juce_module_units} PROPERTIES COMPILE_OPTIONS -O1)
endif()

# Consumers of the library (tests, benchmarks) include the JUCE module headers
# but must not compile the module sources a second time.
get_target_property(ZUNK_JUCE_MODULE_INCLUDES juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(ZunkVST SYSTEM PUBLIC ${ZUNK_JUCE_MODULE_INCLUDES})

find_package(Threads REQUIRED)
target_link_libraries(ZunkVST PUBLIC Threads::Threads)

# JUCE's VST3 and LV2 wrappers need fixes, all made the same careful way: at
# configure time a copy of JUCE's file is changed at a line that must be there
# exactly once, and the wrapper's target (only) compiles against the copy. A
# JUCE version that no longer has the line stops the configure step, so that
# the fix is looked at again rather than silently lost. Each fix knows the
# JUCE versions it was checked against: JUCE 7.0.5 (Debian's) and 8.0.6.
get_target_property(zunk_juce_modules juce::juce_core INTERFACE_JUCE_MODULE_PATH)
file(STRINGS "${zunk_juce_modules}/juce_core/system/juce_StandardHeader.h" zunk_juce_version_lines
     REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) +[0-9]+")
foreach(zunk_part MAJOR_VERSION MINOR_VERSION BUILDNUMBER)
    string(REGEX REPLACE ".*#define JUCE_${zunk_part} +([0-9]+).*" "\\1" zunk_juce_${zunk_part}
           "${zunk_juce_version_lines}")
endforeach()
set(ZUNK_JUCE_VERSION "${zunk_juce_MAJOR_VERSION}.${zunk_juce_MINOR_VERSION}.${zunk_juce_BUILDNUMBER}")
message(STATUS "ZUNK VST: JUCE ${ZUNK_JUCE_VERSION} from ${zunk_juce_modules}")

# Replaces `old` by `new` in the text held by `content_var`, failing the
# configure step unless `old` occurs exactly once.
function(zunk_patch_juce_text content_var file old new)
    string(FIND "${${content_var}}" "${old}" first)
    string(FIND "${${content_var}}" "${old}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR
            "${file} does not contain the line '${old}' exactly once. This JUCE version differs from the "
            "one the wrapper fixes in cmake/ZunkPlugin.cmake were made for: check whether the fix is "
            "still needed, then update or drop it (or configure with the fix's option OFF to build with "
            "JUCE's file as it is).")
    endif()

    string(REPLACE "${old}" "${new}" patched "${${content_var}}")
    set(${content_var} "${patched}" PARENT_SCOPE)
endfunction()

# Writes `content` to `destination` only when it changes, so re-configuring
# doesn't rebuild the wrapper.
function(zunk_write_patched_file destination content)
    file(WRITE ${destination}.new "${content}")
    configure_file(${destination}.new ${destination} COPYONLY)
endfunction()

# A format's wrapper target takes its sources from JUCE's interface library
# for that format; swaps one of its translation units for a patched copy.
function(zunk_swap_wrapper_unit format original copy)
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(FIND sources ${original} index)

    if(index EQUAL -1)
        message(FATAL_ERROR "JUCE's ${format} wrapper target does not compile ${original}; "
                            "the ${format} wrapper fix of cmake/ZunkPlugin.cmake needs to be looked at again")
    endif()

    list(REMOVE_AT sources ${index})
    list(APPEND sources ${copy})
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

set(zunk_patched_modules ${CMAKE_CURRENT_BINARY_DIR}/juce_patched_modules)

# 1. The wrapper heap-allocates on the audio thread once per block:
# setUpInputChannels (juce_VST3Common.h) copies each bus's DynamicChannelMapping
# by value, and the copy's std::vector and BigInteger allocate. The copy binds
# the mapping by reference instead (safe: the map is not modified while the
# loop runs). The shared-code library never sees the copy: the only other user
# of the header, JUCE's VST3 hosting, is compiled out in a plug-in. JUCE 8.0.6
# binds the mapping by reference itself, so from that version on there is
# nothing to fix.
option(ZUNK_FIX_VST3_WRAPPER_ALLOCATION
       "Compile the VST3 wrapper against a copy of juce_VST3Common.h that does not allocate per block" ON)

if(ZUNK_FIX_VST3_WRAPPER_ALLOCATION AND ZUNK_JUCE_VERSION VERSION_GREATER_EQUAL 8.0.6)
    message(STATUS "ZUNK VST: JUCE ${ZUNK_JUCE_VERSION}'s VST3 wrapper does not copy the channel mapping; "
                   "its allocation fix is not needed")
elseif(ZUNK_FIX_VST3_WRAPPER_ALLOCATION)
    set(zunk_vst3_common_relative juce_audio_processors/format_types/juce_VST3Common.h)
    find_file(ZUNK_JUCE_VST3_COMMON_HEADER ${zunk_vst3_common_relative}
              PATHS ${ZUNK_JUCE_MODULE_INCLUDES} NO_DEFAULT_PATH NO_CACHE)

    if(NOT ZUNK_JUCE_VST3_COMMON_HEADER)
        message(FATAL_ERROR "${zunk_vst3_common_relative} not found under ${ZUNK_JUCE_MODULE_INCLUDES}")
    endif()

    file(READ ${ZUNK_JUCE_VST3_COMMON_HEADER} zunk_vst3_common)
    zunk_patch_juce_text(zunk_vst3_common ${ZUNK_JUCE_VST3_COMMON_HEADER}
        "const auto mapping = map[busIndex];"
        "const auto& mapping = map[busIndex]; // bound by reference: a copy allocates on the audio thread")
    zunk_write_patched_file(${zunk_patched_modules}/${zunk_vst3_common_relative} "${zunk_vst3_common}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZUNK_JUCE_VST3_COMMON_HEADER})

    # The wrapper includes the header as <juce_audio_processors/format_types/...>;
    # a plain -I directory is searched before the -isystem module path.
    target_include_directories(ZunkVST_VST3 BEFORE PRIVATE ${zunk_patched_modules})
endif()

# 2. The wrapper copies the host's audio into scratch buffers sized for the
# maximum block length announced in setupProcessing; a longer block from the
# host overwrites the heap. The copy of the wrapper hands such a block to its
# processing in pieces of at most the announced length (see
# cmake/vst3/ZunkVST3BlockSplitter.h). JUCE 8.0.6 still has the fault; its
# wrapper is the VST3 translation unit itself, where JUCE 7's is a file that
# the unit includes. That file includes its neighbours by relative path, so the
# whole client module is copied beside it and the VST3 target compiles the
# copy's VST3 translation unit.
option(ZUNK_FIX_VST3_WRAPPER_LONG_BLOCKS
       "Compile a copy of the VST3 wrapper that processes blocks longer than announced in pieces" ON)

# 4. The wrapper believes the length fields of the state a host hands back: a
# project file damaged on disk makes it read far outside the state (a crash
# in the host) before the plug-in's own checks see anything. In both JUCE
# versions the private-data trailer's length and the state's own length are
# trusted; JUCE 7.0.5 also trusts the VST2-compatible headers' lengths (JUCE
# 8.0.6 reads those with the VST3 SDK's reader, which does not read past the
# end but sizes its buffers from the lengths first: gigabytes allocated and
# cleared, or an allocation failure thrown out of a noexcept function). The
# copy refuses a state whose lengths point outside it, and the parameters stay
# as they were.
option(ZUNK_FIX_VST3_WRAPPER_DAMAGED_STATES
       "Compile a copy of the VST3 wrapper that refuses states whose lengths point outside them" ON)

# 5. A host that resizes the window asks the wrapper which size it may have
# (checkSizeConstraint). The wrapper answers from the editor's size limits and
# a fixed aspect ratio by its own rule, which keeps the height when a host asks
# for a wide, flat window; the editor's constrainer, which the LV2 wrapper and
# the editor itself follow, is never asked. The copy asks it first, so every
# format gives a host the same sizes: the width within the limits, the height
# following it.
option(ZUNK_FIX_VST3_WRAPPER_SIZE_RULE
       "Compile a copy of the VST3 wrapper that asks the editor's constrainer for the size a host may give it" ON)

if(ZUNK_FIX_VST3_WRAPPER_LONG_BLOCKS OR ZUNK_FIX_VST3_WRAPPER_DAMAGED_STATES OR ZUNK_FIX_VST3_WRAPPER_SIZE_RULE)
    get_target_property(zunk_client_module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(zunk_client_module ${zunk_client_module_path}/juce_audio_plugin_client)
    set(zunk_vst3_unit juce_audio_plugin_client_VST3.cpp)
    if(ZUNK_JUCE_VERSION VERSION_LESS 8)
        set(zunk_wrapper_relative VST3/juce_VST3_Wrapper.cpp)
    else()
        set(zunk_wrapper_relative ${zunk_vst3_unit})
    endif()
    get_filename_component(zunk_wrapper_name ${zunk_wrapper_relative} NAME)

    file(COPY ${zunk_client_module} DESTINATION ${zunk_patched_modules}
         PATTERN ${zunk_wrapper_name} EXCLUDE)

    set(zunk_wrapper_file ${zunk_client_module}/${zunk_wrapper_relative})
    file(READ ${zunk_wrapper_file} zunk_vst3_wrapper)

    if(ZUNK_FIX_VST3_WRAPPER_LONG_BLOCKS)
        zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
            "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n"
            "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n#include \"ZunkVST3BlockSplitter.h\"\n")
        zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
            "if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);"
            "if      (processSetup.symbolicSampleSize == Vst::kSample32) zunk_vst3::processInPieces<float>  (data, processSetup.maxSamplesPerBlock, [this] (Vst::ProcessData& piece) { processAudio<float>  (piece); });")
        zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
            "else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);"
            "else if (processSetup.symbolicSampleSize == Vst::kSample64) zunk_vst3::processInPieces<double> (data, processSetup.maxSamplesPerBlock, [this] (Vst::ProcessData& piece) { processAudio<double> (piece); });")
    endif()

    if(ZUNK_FIX_VST3_WRAPPER_DAMAGED_STATES)
        zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
            "auto size = (uint64) sizeAsInt;"
            "if (sizeAsInt <= 0) return; // a damaged state's length can come out negative\n        auto size = (uint64) sizeAsInt;")
        zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
            "privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);"
            "privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);\n                if (privateDataSize > size || privateDataSize + jucePrivDataIdentifierSize + 2 * sizeof (uint64) > size) return; // longer than the state: damaged")

        if(ZUNK_JUCE_VERSION VERSION_LESS 8)
            zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
                "auto headerLen = (int) htonl ((uint32) readUnaligned<int32> (data + 4)) + 8;"
                "if (size < 8) return false;\n        const auto headerLength = (int64) (int32) htonl ((uint32) readUnaligned<int32> (data + 4)) + 8;\n        if (headerLength < 8 || headerLength > size) return false; // points outside a damaged state\n        auto headerLen = (int) headerLength;")
            # The bank's header sits wherever the host's state puts it, four-byte
            # aligned or not (a damaged VST2 header length moves it): its fields
            # are read from an aligned copy, and the chunk is found by offset.
            zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
                "auto* bank = reinterpret_cast<const Vst2::fxBank*> (data);"
                "if (size < (int) offsetof (Vst2::fxBank, content.data.chunk)) return false; // shorter than the bank's header\n        Vst2::fxBank bankHeader;\n        std::memcpy (&bankHeader, data, offsetof (Vst2::fxBank, content.data.chunk)); // the header may sit unaligned\n        auto* bank = &bankHeader;")
            zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
                "setStateInformation (bank->content.data.chunk,"
                "setStateInformation (data + offsetof (Vst2::fxBank, content.data.chunk),")
            zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
                "jmin ((int) (size - (bank->content.data.chunk - data)),"
                "jmin ((int) (size - (int) offsetof (Vst2::fxBank, content.data.chunk)),")
            zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
                "auto chunkListOffset = (int) ByteOrder::littleEndianInt (data + 40);"
                "auto chunkListOffset = (int) ByteOrder::littleEndianInt (data + 40);\n        if (chunkListOffset < 0 || chunkListOffset > size - 8) return false; // points outside a damaged state")
            zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
                "if (static_cast<uint64> (chunkOffset + chunkSize) > static_cast<uint64> (size))"
                "if (chunkOffset < 0 || chunkSize < 0 || chunkOffset > size || chunkSize > size - chunkOffset)")
        else()
            zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
                "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n"
                "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n#include \"ZunkVST3StateGuard.h\"\n")
            zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
                "if (auto vst2State = VST3::tryVst2StateLoad (*state))"
                "if (! zunk_vst3::vst2StateFitsItsStream (*state)) return false; // lengths past its end: damaged\n        if (auto vst2State = VST3::tryVst2StateLoad (*state))")
        endif()
    endif()

    if(ZUNK_FIX_VST3_WRAPPER_SIZE_RULE)
        zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
            "auto width  = jlimit (minW, maxW, editorBounds.getWidth());"
            "auto askedBounds = editorBounds.toNearestInt();\n                        constrainer->checkBounds (askedBounds, editor->getBounds(), {}, false, false, true, true); // the editor's own size rule\n                        auto width  = jlimit (minW, maxW, (float) askedBounds.getWidth());")
        zunk_patch_juce_text(zunk_vst3_wrapper ${zunk_wrapper_file}
            "auto height = jlimit (minH, maxH, editorBounds.getHeight());"
            "auto height = jlimit (minH, maxH, (float) askedBounds.getHeight());")
    endif()

    zunk_write_patched_file(${zunk_patched_modules}/juce_audio_plugin_client/${zunk_wrapper_relative} "${zunk_vst3_wrapper}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zunk_client_module}/${zunk_wrapper_relative})

    zunk_swap_wrapper_unit(VST3 ${zunk_client_module}/${zunk_vst3_unit}
                           ${zunk_patched_modules}/juce_audio_plugin_client/${zunk_vst3_unit})

    target_include_directories(ZunkVST_VST3 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/vst3)
endif()

# JUCE's LV2 wrapper (7.0.5 and 8.0.6 alike) heap-allocates on the audio thread whenever a run is
# longer than the one before it (hosts vary the length at loop points and
# automation events): run() resizes its scratch buffer to the run's length
# keeping the content, and AudioBuffer::setSize reallocates for any growth in
# that mode, however much room the buffer has. The wrapper is compiled from a
# copy in which the resize doesn't keep the content, and so stays within the
# capacity prepared for maxBlockLength. Nothing is lost: the buffer has a
# channel per input (stereo in and out), and the wrapper overwrites each from
# its input port right after. Nothing else in the copy changes, line endings
# aside. As with the VST3 fixes, the configure step stops if the line is not
# there exactly once. In JUCE 8 the wrapper is the LV2 translation unit itself;
# in JUCE 7 it is a file the unit includes by relative path, so the copy of the
# unit sits beside the patched file.
option(ZUNK_FIX_LV2_WRAPPER_ALLOCATION
       "Compile the LV2 wrapper from a copy that does not reallocate when a run is longer than the last" ON)

# The same copy mends a crash when the host frees an instance. On Linux the
# wrapper runs its own message thread, where the processor's timers fire (the
# parameter tree's, ten times a second, writes the values the host sent into
# the tree). The host frees the instance on its own thread, and the wrapper
# deletes the processor there while that timer's callback may be running on
# the message thread: the callback then reads a deleted tree (seen as a
# segfault in about 1 of 300 runs of the LV2 playback test with automation).
# The copy deletes the instance while holding the message manager's lock, so
# no message runs meanwhile; it keeps JUCE and the message thread alive
# across the deletion, so that stopping the thread and shutting JUCE down
# (when it was the last instance) happen after the lock is let go, in the
# order the instance's members would do them.
option(ZUNK_FIX_LV2_WRAPPER_TEARDOWN
       "Compile the LV2 wrapper from a copy that deletes an instance with the message thread held" ON)

if((ZUNK_FIX_LV2_WRAPPER_ALLOCATION OR ZUNK_FIX_LV2_WRAPPER_TEARDOWN) AND TARGET ZunkVST_LV2)
    get_target_property(zunk_client_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(zunk_lv2_unit ${zunk_client_path}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp)
    if(ZUNK_JUCE_VERSION VERSION_LESS 8)
        set(zunk_lv2_client_relative LV2/juce_LV2_Client.cpp)
    else()
        set(zunk_lv2_client_relative juce_audio_plugin_client_LV2.cpp)
    endif()
    set(zunk_lv2_client ${zunk_client_path}/juce_audio_plugin_client/${zunk_lv2_client_relative})
    set(zunk_patched_lv2 ${CMAKE_CURRENT_BINARY_DIR}/juce_patched_lv2_client)

    file(READ ${zunk_lv2_client} zunk_lv2_client_text)
    if(ZUNK_FIX_LV2_WRAPPER_ALLOCATION)
        zunk_patch_juce_text(zunk_lv2_client_text ${zunk_lv2_client}
            "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);"
            "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), false, false, true); // content not kept: no reallocation within the prepared size")
    endif()
    if(ZUNK_FIX_LV2_WRAPPER_TEARDOWN)
        if(ZUNK_JUCE_VERSION VERSION_LESS 8)
            set(zunk_lv2_message_thread MessageThread)
        else()
            set(zunk_lv2_message_thread detail::MessageThread)
        endif()
        zunk_patch_juce_text(zunk_lv2_client_text ${zunk_lv2_client}
            "                delete static_cast<LV2PluginInstance*> (instance);"
            "                // No message (the processor's timers) runs while the instance goes; the thread stops and JUCE shuts down after.
                const ScopedJuceInitialiser_GUI keepJuce;
               #if JUCE_LINUX || JUCE_BSD
                const SharedResourcePointer<${zunk_lv2_message_thread}> keepMessageThread;
               #endif
                {
                    const MessageManagerLock messageThreadHeld;
                    delete static_cast<LV2PluginInstance*> (instance);
                }")
    endif()

    zunk_write_patched_file(${zunk_patched_lv2}/${zunk_lv2_client_relative} "${zunk_lv2_client_text}")
    if(NOT zunk_lv2_client STREQUAL zunk_lv2_unit)
        configure_file(${zunk_lv2_unit} ${zunk_patched_lv2}/juce_audio_plugin_client_LV2.cpp COPYONLY)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zunk_lv2_client})

    zunk_swap_wrapper_unit(LV2 ${zunk_lv2_unit} ${zunk_patched_lv2}/juce_audio_plugin_client_LV2.cpp)
endif()
