# The JUCE plug-in and everything that links its shared code: renderer, core tests, benchmarks.
# JUCE's modules are compiled once, into the plug-in's shared-code static library `Oxlade`;
# the other executables link that library and borrow its include paths and definitions.

if(OXLADE_WINDOWS_CROSS AND NOT JUCE_DIR)
    # JUCE's CMake support is the build machine's (it runs there); a cross build does not look
    # in the build machine's architecture folders by itself.
    file(GLOB OXLADE_JUCE_CONFIG_DIRS /usr/lib/*/cmake/JUCE-7.0.5 /usr/lib/cmake/JUCE-7.0.5)
    list(GET OXLADE_JUCE_CONFIG_DIRS 0 JUCE_DIR)
endif()
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)
# The plug-in plays no files: its shared code is built without JUCE's FLAC and Ogg Vorbis
# formats (Debian's JUCE links the system codec libraries for them). Only the renderer reads
# FLAC, through libFLAC directly (tools/render/FlacReader.cpp); Debian has no libFLAC for
# mingw, so the Windows renderer reads WAV and AIFF only.
if(NOT OXLADE_WINDOWS_CROSS)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(OXLADE_FLAC REQUIRED IMPORTED_TARGET flac)
endif()

# Of JUCE's formats the Windows build (a cross build, see CMakeLists.txt) makes the VST3 only (the
# CLAP, ours, comes from cmake/Clap.cmake in both builds).
set(OXLADE_FORMATS VST3 LV2 Standalone)
if(OXLADE_WINDOWS_CROSS)
    set(OXLADE_FORMATS VST3)
endif()

set(OXLADE_LV2_URI "https://harlund.audio/plugins/oxlade")

juce_add_plugin(Oxlade
    COMPANY_NAME "Harlund"
    COMPANY_WEBSITE "https://harlund.audio"
    COMPANY_EMAIL "support@harlund.audio"
    PRODUCT_NAME "Oxlade"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Hlnd
    PLUGIN_CODE Oxld
    FORMATS ${OXLADE_FORMATS}
    VST3_CATEGORIES Fx EQ
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    NEEDS_WEB_BROWSER FALSE
    NEEDS_CURL TRUE
    LV2URI "${OXLADE_LV2_URI}"
    LV2_SHARED_LIBRARY_NAME Oxlade)

file(GLOB OXLADE_CORE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/core/*.cpp ${CMAKE_SOURCE_DIR}/core/*.h
     ${CMAKE_SOURCE_DIR}/editor/*.cpp ${CMAKE_SOURCE_DIR}/editor/*.h)
target_sources(Oxlade PRIVATE ${OXLADE_CORE_SOURCES})
set_source_files_properties(${OXLADE_CORE_SOURCES} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")

# Embedded resources, looked up by name (file name with the dot replaced by an underscore, so
# names must be unique across the folders): model documents, tables and the clipper fit, the
# editor's images and fonts.
file(GLOB OXLADE_RESOURCE_FILES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/resources/*.json
     ${CMAKE_SOURCE_DIR}/resources/presets/*.xml
     ${CMAKE_SOURCE_DIR}/resources/editor/images/*.png
     ${CMAKE_SOURCE_DIR}/resources/editor/fonts/*.ttf
     ${CMAKE_SOURCE_DIR}/resources/editor/fonts/*.otf)
if(OXLADE_RESOURCE_FILES)
    juce_add_binary_data(OxladeResources NAMESPACE OxladeBinary HEADER_NAME OxladeBinary.h
                         SOURCES ${OXLADE_RESOURCE_FILES})
    # JUCE 7.0.5's rule re-embeds only when the list of files changes, not their contents: a
    # retrained model or a redrawn image would stay stale in an incremental build.
    add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_OxladeResources/JuceLibraryCode/BinaryData1.cpp"
                       APPEND DEPENDS ${OXLADE_RESOURCE_FILES})
    set_target_properties(OxladeResources PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(Oxlade PRIVATE OxladeResources)
    target_compile_definitions(Oxlade PUBLIC OXLADE_HAS_RESOURCES=1)
endif()

target_compile_definitions(Oxlade
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JucePlugin_LV2URI="${OXLADE_LV2_URI}"
        OXLADE_BUILD_NUMBER="${OXLADE_BUILD_NUMBER}")

target_link_libraries(Oxlade
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        oxlade_dsp
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

if(OXLADE_WINDOWS_CROSS)
    # Debian's JUCE uses the system's libpng and libjpeg (its own copies are removed); the
    # Windows build links the cross-built ones (scripts/build-windows).
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(Oxlade PRIVATE PNG::PNG JPEG::JPEG)
endif()

if(OXLADE_LTO)
    target_link_libraries(Oxlade PUBLIC juce::juce_recommended_lto_flags)
endif()

# JUCE's own listener code trips gcc 12's dangling-pointer check; that is theirs, not ours.
set(OXLADE_QUIET_JUCE "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(OXLADE_QUIET_JUCE -Wno-dangling-pointer)
endif()
target_compile_options(Oxlade PRIVATE ${OXLADE_QUIET_JUCE})
# With clang 20 and later (the RealtimeSanitizer and fuzz builds), JUCE 7.0.5's headers trip newer
# warnings (literal operators, lambda captures under its own -Wshadow-all, the standard library's
# deprecations it calls). Linked after JUCE's warning flags so that these come last.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 20)
    add_library(oxlade_quiet_juce INTERFACE)
    target_compile_options(oxlade_quiet_juce INTERFACE
        -Wno-deprecated-literal-operator -Wno-shadow-uncaptured-local -Wno-deprecated-declarations)
    target_link_libraries(Oxlade PUBLIC oxlade_quiet_juce)
endif()

# Executables that reuse the shared code: same definitions and include paths, no module sources.
function(oxlade_link_shared_code target)
    target_link_libraries(${target} PRIVATE Oxlade)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Oxlade,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Oxlade,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE -Wall -Wextra ${OXLADE_QUIET_JUCE})
endfunction()

# The CLAP plug-in (both builds).
include(${CMAKE_SOURCE_DIR}/cmake/Clap.cmake)

# The Windows build has targets of its own from here on.
if(OXLADE_WINDOWS_CROSS)
    include(${CMAKE_SOURCE_DIR}/cmake/Windows.cmake)
    return()
endif()

# What the plug-in binaries show the host process: JUCE builds the shared code and the wrappers
# with hidden visibility; our static libraries get the same, and a version script per format
# keeps everything but the format's entry points out of the dynamic symbol table (template
# instances of the standard and JSON libraries keep default visibility otherwise). --as-needed
# drops libraries the plug-in's code never calls (ALSA and JACK belong to the standalone's
# audio devices, which the plug-in formats do not use).
set_target_properties(oxlade_dsp PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(TARGET OxladeResources)
    set_target_properties(OxladeResources PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()
foreach(format VST3 LV2)
    string(TOLOWER ${format} lower)
    set(map ${CMAKE_SOURCE_DIR}/cmake/exports-${lower}.map)
    target_link_options(Oxlade_${format} PRIVATE -Wl,--version-script=${map} -Wl,--as-needed)
    set_property(TARGET Oxlade_${format} APPEND PROPERTY LINK_DEPENDS ${map})
endforeach()
target_link_options(Oxlade_Standalone PRIVATE -Wl,--as-needed)

# JUCE's manifest helper writes the LV2 description after linking (a POST_BUILD step added by
# juce_add_plugin); this step, added after it, corrects what JUCE 7.0.5 writes wrongly (see the
# script). Its unit test runs on a small fixture.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET Oxlade_LV2 POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/lv2/fix_lv2_ttl.py --single-program "$<TARGET_FILE_DIR:Oxlade_LV2>"
    VERBATIM)
add_test(NAME lv2_turtle_fix COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/lv2/fix_lv2_ttl_test.py)
set_tests_properties(lv2_turtle_fix PROPERTIES LABELS binaries)
# The bundle the build made carries the corrected description.
add_test(NAME lv2_bundle_description
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/lv2/fix_lv2_ttl.py --check --single-program "$<TARGET_FILE_DIR:Oxlade_LV2>")
set_tests_properties(lv2_bundle_description PROPERTIES LABELS binaries)

# What the plug-in binaries export and which libraries they need (tests/binaries/).
add_test(NAME plugin_exports COMMAND bash ${CMAKE_SOURCE_DIR}/tests/binaries/exports_test.sh
         vst3 $<TARGET_FILE:Oxlade_VST3> lv2 $<TARGET_FILE:Oxlade_LV2> clap $<TARGET_FILE:Oxlade_CLAP>)
add_test(NAME plugin_needed_libraries COMMAND bash ${CMAKE_SOURCE_DIR}/tests/binaries/needed_test.sh
         $<TARGET_FILE:Oxlade_VST3> $<TARGET_FILE:Oxlade_LV2> $<TARGET_FILE:Oxlade_CLAP>)
set_tests_properties(plugin_exports plugin_needed_libraries PROPERTIES LABELS binaries)

# Offline renderer.
add_executable(oxlade-render tools/render/main.cpp tools/render/Batch.cpp tools/render/Demo.cpp tools/render/Renderer.cpp tools/render/Screenshot.cpp tools/render/Console.cpp
               tools/render/FlacReader.cpp)
oxlade_link_shared_code(oxlade-render)
target_link_libraries(oxlade-render PRIVATE PkgConfig::OXLADE_FLAC)
target_compile_definitions(oxlade-render PRIVATE OXLADE_RENDER_FLAC=1)
target_include_directories(oxlade-render PRIVATE ${CMAKE_SOURCE_DIR}/tools/render)

# Core tests (processor, parameters, pipeline, hosting).
file(GLOB OXLADE_CORE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/core/*.cpp ${CMAKE_SOURCE_DIR}/tests/core/*.h)
add_executable(oxlade_core_tests ${OXLADE_CORE_TEST_SOURCES})
oxlade_link_shared_code(oxlade_core_tests)
target_link_libraries(oxlade_core_tests PRIVATE GTest::gtest)
target_compile_definitions(oxlade_core_tests PRIVATE
    OXLADE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" OXLADE_PROJECT_VERSION="${PROJECT_VERSION}")
gtest_discover_tests(oxlade_core_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS core)

# Tests that put windows on screen get a virtual X display of their own (Xvfb, installed by
# scripts/setup); xvfb-run -a picks a free display number, so tests can run in parallel.
find_program(OXLADE_XVFB_RUN xvfb-run)
set(OXLADE_WITH_DISPLAY "")
if(OXLADE_XVFB_RUN)
    set(OXLADE_WITH_DISPLAY ${OXLADE_XVFB_RUN} -a -s "-screen 0 2560x1600x24 -nolisten tcp")
endif()

# Editor tests (look and feel, shell, knob, lifetime beside the audio thread).
file(GLOB OXLADE_EDITOR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/editor/*.cpp ${CMAKE_SOURCE_DIR}/tests/editor/*.h)
add_executable(oxlade_editor_tests ${OXLADE_EDITOR_TEST_SOURCES}
               ${CMAKE_SOURCE_DIR}/tests/core/TestMain.cpp ${CMAKE_SOURCE_DIR}/tests/core/AllocationGuard.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/X11ErrorHandler.cpp)
oxlade_link_shared_code(oxlade_editor_tests)
target_link_libraries(oxlade_editor_tests PRIVATE GTest::gtest ${CMAKE_DL_LIBS})
if(OXLADE_WITH_DISPLAY)
    set_target_properties(oxlade_editor_tests PROPERTIES CROSSCOMPILING_EMULATOR "${OXLADE_WITH_DISPLAY}")
endif()
gtest_discover_tests(oxlade_editor_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS editor)

# The CLAP plug-in through a host of our own (tests/clap/: plain C++ against the CLAP headers,
# no JUCE): the plug-in's checks, and its editor in a window of an X11 host (on a virtual display).
add_library(oxlade_clap_host STATIC tests/clap/ClapHost.cpp tests/clap/ClapHost.h)
target_include_directories(oxlade_clap_host PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(oxlade_clap_host PUBLIC oxlade_clap_headers GTest::gtest ${CMAKE_DL_LIBS})
target_compile_options(oxlade_clap_host PRIVATE ${OXLADE_WARNINGS})
target_compile_definitions(oxlade_clap_host PRIVATE OXLADE_CLAP_MODULE="$<TARGET_FILE:Oxlade_CLAP>")
add_executable(oxlade_clap_tests tests/clap/ClapPluginTest.cpp tests/clap/ClapTestMain.cpp)
target_link_libraries(oxlade_clap_tests PRIVATE oxlade_clap_host GTest::gtest)
target_compile_options(oxlade_clap_tests PRIVATE ${OXLADE_WARNINGS})
target_compile_definitions(oxlade_clap_tests PRIVATE OXLADE_EXPECTED_VERSION="${PROJECT_VERSION}")
add_dependencies(oxlade_clap_tests Oxlade_CLAP)
gtest_discover_tests(oxlade_clap_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS clap)
# The client's code built into the test, its processor at hand, driven by the same test host.
add_executable(oxlade_clap_inprocess_tests tests/clap/ClapInProcessTest.cpp tests/clap/ClapTestMain.cpp ${OXLADE_CLAP_SOURCES})
oxlade_link_shared_code(oxlade_clap_inprocess_tests)
target_link_libraries(oxlade_clap_inprocess_tests PRIVATE oxlade_clap_host GTest::gtest)
target_compile_definitions(oxlade_clap_inprocess_tests PRIVATE OXLADE_VERSION_STRING="${PROJECT_VERSION}")
gtest_discover_tests(oxlade_clap_inprocess_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS clap)

find_package(X11 REQUIRED)
add_executable(oxlade_clap_gui_tests tests/clap/ClapGuiTest.cpp tests/clap/ClapTestMain.cpp tests/support/X11ErrorHandler.cpp)
target_link_libraries(oxlade_clap_gui_tests PRIVATE oxlade_clap_host GTest::gtest X11::X11 X11::Xtst)
target_compile_options(oxlade_clap_gui_tests PRIVATE ${OXLADE_WARNINGS})
add_dependencies(oxlade_clap_gui_tests Oxlade_CLAP)
if(OXLADE_WITH_DISPLAY)
    set_target_properties(oxlade_clap_gui_tests PROPERTIES CROSSCOMPILING_EMULATOR "${OXLADE_WITH_DISPLAY}")
endif()
gtest_discover_tests(oxlade_clap_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS clap)
# A real host's loader: qtractor's plug-in scanner (with a display: it checks the editor too).
# Not in sanitizer builds: an uninstrumented program cannot load an instrumented module.
if(NOT OXLADE_SANITIZE AND NOT OXLADE_TSAN)
    add_test(NAME clap_qtractor_scan COMMAND ${OXLADE_WITH_DISPLAY} bash ${CMAKE_SOURCE_DIR}/tests/clap/qtractor_scan_test.sh
             $<TARGET_FILE:Oxlade_CLAP>)
    set_tests_properties(clap_qtractor_scan PROPERTIES LABELS clap SKIP_RETURN_CODE 77)
endif()

# Command-line behaviour of the renderer.
add_test(NAME render_cli COMMAND ${CMAKE_COMMAND} -E env OXLADE_RENDER=$<TARGET_FILE:oxlade-render>
         OXLADE_PROJECT_VERSION=${PROJECT_VERSION} bash ${CMAKE_SOURCE_DIR}/tests/render/render_cli_test.sh)
set_tests_properties(render_cli PROPERTIES LABELS render)

# The Windows build (scripts/build-windows, which the test command runs first) under wine: its
# renderer against this one, and its VST3 through a Windows build of the hosting test. Skipped
# when wine or the Windows build is missing.
set(OXLADE_WINDOWS_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/windows CACHE PATH "The Windows build the wine test runs")
add_test(NAME windows_wine COMMAND ${CMAKE_COMMAND} -E env OXLADE_RENDER=$<TARGET_FILE:oxlade-render>
         OXLADE_WINDOWS_BUILD=${OXLADE_WINDOWS_BUILD_DIR}
         bash ${CMAKE_SOURCE_DIR}/tests/windows/wine_test.sh)
set_tests_properties(windows_wine PROPERTIES LABELS windows SKIP_RETURN_CODE 77)

# The user manual (docs/manual/manual.md): its pictures and tables drawn by this build's renderer,
# HTML by pandoc, into build/.../manual (scripts/package ships it); the test builds it and checks
# that every picture it names came from this build and every internal link resolves.
if(NOT OXLADE_WINDOWS_CROSS)
    set(OXLADE_MANUAL_COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/manual/build_manual.py $<TARGET_FILE:oxlade-render> ${CMAKE_BINARY_DIR}/manual)
    add_custom_target(oxlade_manual COMMAND ${OXLADE_MANUAL_COMMAND} DEPENDS oxlade-render VERBATIM)
    # The test builds its own copy, so a packaging run at the same time reads a finished one.
    add_test(NAME manual COMMAND sh -c "\"$0\" \"$1\" \"$2\" \"$3\" && \"$0\" \"$4\" \"$2\" \"$3\""
             /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/manual/build_manual.py $<TARGET_FILE:oxlade-render>
             ${CMAKE_BINARY_DIR}/manual-check ${CMAKE_SOURCE_DIR}/tests/manual/check_manual.py)
    set_tests_properties(manual PROPERTIES LABELS render)

    # The standalone on a virtual 3840 x 2160 desktop at scale 2 (XSETTINGS): twice the design size,
    # drawn sharp.
    add_test(NAME hidpi_standalone COMMAND bash ${CMAKE_SOURCE_DIR}/tests/hidpi/standalone_scale_test.sh
             $<TARGET_FILE:Oxlade_Standalone>)
    set_tests_properties(hidpi_standalone PROPERTIES LABELS hidpi SKIP_RETURN_CODE 77)
endif()

# A real DAW: Ardour 7.3 headless (tests/daw/), the VST3 and LV2 from this build in sessions that
# are saved, reopened and exported. Skipped when Ardour is not installed; not in sanitizer builds
# (Ardour cannot load an instrumented module).
if(NOT OXLADE_SANITIZE AND NOT OXLADE_TSAN AND NOT OXLADE_WINDOWS_CROSS)
    add_test(NAME daw_ardour COMMAND bash ${CMAKE_SOURCE_DIR}/tests/daw/ardour_test.sh
             $<TARGET_FILE_DIR:Oxlade_VST3>/../.. $<TARGET_FILE_DIR:Oxlade_LV2> $<TARGET_FILE:oxlade-render>)
    set_tests_properties(daw_ardour PROPERTIES LABELS daw SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()

# Editor screenshots through the renderer (no display: it draws off-screen). The PNGs stay in
# the build folder for reviewers.
add_test(NAME render_screenshots COMMAND ${CMAKE_COMMAND} -E env OXLADE_RENDER=$<TARGET_FILE:oxlade-render>
         OXLADE_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
         bash ${CMAKE_SOURCE_DIR}/tests/render/screenshot_test.sh)
set_tests_properties(render_screenshots PROPERTIES LABELS render)

if(OXLADE_BUILD_BENCH)
    find_package(benchmark REQUIRED)
    file(GLOB OXLADE_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
    if(OXLADE_BENCH_SOURCES)
        add_executable(oxlade_bench ${OXLADE_BENCH_SOURCES})
        oxlade_link_shared_code(oxlade_bench)
        target_link_libraries(oxlade_bench PRIVATE benchmark::benchmark)
        target_compile_definitions(oxlade_bench PRIVATE OXLADE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
        # libsoxr is the converters' yardstick in the benchmark only; nothing else links it.
        find_package(PkgConfig)
        if(PkgConfig_FOUND)
            pkg_check_modules(SOXR IMPORTED_TARGET soxr)
        endif()
        if(SOXR_FOUND)
            target_link_libraries(oxlade_bench PRIVATE PkgConfig::SOXR)
            target_compile_definitions(oxlade_bench PRIVATE OXLADE_HAVE_SOXR=1)
        endif()
    endif()
endif()

# Hosting test: loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, the way
# a DAW would. It is a separate program with its own (hosting-enabled) JUCE build, because the
# plug-in's shared code must not carry host code.
option(OXLADE_HOST_TESTS "Build the plug-in hosting test" ON)
if(OXLADE_HOST_TESTS)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
# JUCE with its hosting classes, compiled once for the hosting test and the hosted benchmark.
add_library(oxlade_juce_hosting STATIC)
target_link_libraries(oxlade_juce_hosting
    PRIVATE juce::juce_audio_processors
    PUBLIC juce::juce_recommended_config_flags PNG::PNG JPEG::JPEG ${CMAKE_DL_LIBS})
target_compile_definitions(oxlade_juce_hosting PUBLIC
    JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_STANDALONE_APPLICATION=1)
target_compile_options(oxlade_juce_hosting PRIVATE ${OXLADE_QUIET_JUCE})
target_include_directories(oxlade_juce_hosting INTERFACE $<TARGET_PROPERTY:oxlade_juce_hosting,INCLUDE_DIRECTORIES>)
target_compile_definitions(oxlade_juce_hosting INTERFACE $<TARGET_PROPERTY:oxlade_juce_hosting,COMPILE_DEFINITIONS>)

# The editor's layout arithmetic tells the hosted-editor checks where to click.
add_executable(oxlade_host_tests tests/host/HostTest.cpp tests/core/TestMain.cpp tests/support/X11ErrorHandler.cpp
    tests/support/XTestPointer.cpp editor/EditorLayout.cpp)
target_link_libraries(oxlade_host_tests PRIVATE oxlade_juce_hosting GTest::gtest X11 Xtst)
target_compile_definitions(oxlade_host_tests PRIVATE OXLADE_XTEST_POINTER=1)
target_compile_definitions(oxlade_host_tests PRIVATE
    OXLADE_PROJECT_VERSION="${PROJECT_VERSION}"
    OXLADE_VST3_BUNDLE="$<TARGET_FILE_DIR:Oxlade_VST3>/../.."
    OXLADE_LV2_BUNDLE="$<TARGET_FILE_DIR:Oxlade_LV2>")
target_compile_options(oxlade_host_tests PRIVATE ${OXLADE_QUIET_JUCE})
# The CLAP plug-in beside the VST3, through our own CLAP host.
target_link_libraries(oxlade_host_tests PRIVATE oxlade_clap_host)
add_dependencies(oxlade_host_tests Oxlade_VST3 Oxlade_LV2 Oxlade_CLAP)
if(OXLADE_WITH_DISPLAY)
    # The editor checks open windows.
    set_target_properties(oxlade_host_tests PROPERTIES CROSSCOMPILING_EMULATOR "${OXLADE_WITH_DISPLAY}")
endif()
gtest_discover_tests(oxlade_host_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS host)

# The whole plug-in's cost as a host sees it (bench/host): the VST3 through JUCE's hosting.
if(OXLADE_BUILD_BENCH)
    add_executable(oxlade_host_bench bench/host/HostBench.cpp)
    target_link_libraries(oxlade_host_bench PRIVATE oxlade_juce_hosting benchmark::benchmark)
    target_compile_definitions(oxlade_host_bench PRIVATE OXLADE_VST3_BUNDLE="$<TARGET_FILE_DIR:Oxlade_VST3>/../..")
    target_compile_options(oxlade_host_bench PRIVATE -Wall -Wextra ${OXLADE_QUIET_JUCE})
    add_dependencies(oxlade_host_bench Oxlade_VST3)
endif()
endif()

# The packages and installers (scripts/package, run twice into a scratch folder): lintian, the
# package's files, the installed plug-ins in the hosting test, install.sh, and the Windows
# installer under wine when the Windows build is there.
set(OXLADE_PACKAGING_HOST_TEST "")
if(OXLADE_HOST_TESTS)
    set(OXLADE_PACKAGING_HOST_TEST $<TARGET_FILE:oxlade_host_tests>)
endif()
add_test(NAME packaging COMMAND ${CMAKE_COMMAND} -E env OXLADE_RELEASE_BUILD=${CMAKE_BINARY_DIR}
         OXLADE_WINDOWS_BUILD=${OXLADE_WINDOWS_BUILD_DIR} OXLADE_PROJECT_VERSION=${PROJECT_VERSION}
         OXLADE_HOST_TESTS=${OXLADE_PACKAGING_HOST_TEST}
         bash ${CMAKE_SOURCE_DIR}/tests/packaging/package_test.sh)
set_tests_properties(packaging PROPERTIES LABELS packaging)
