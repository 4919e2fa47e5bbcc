# Targets of the Windows build (cross-compiled with mingw-w64 by scripts/build-windows; included
# from Plugin.cmake after the plug-in itself): the renderer, the hosting test and the CLAP test
# host (the CLAP plug-in itself comes from cmake/Clap.cmake). Nothing here
# registers a CTest test: the Linux build's tests run these programs under wine
# (tests/windows/, label "windows").

# The Windows targets link the C and C++ runtimes statically (see the toolchain file); the
# plug-in exports only what JUCE's VST3 wrapper marks for export.

add_executable(oxlade-render tools/render/main.cpp tools/render/Batch.cpp tools/render/Demo.cpp tools/render/Renderer.cpp tools/render/Screenshot.cpp tools/render/Console.cpp
               tools/render/FlacReader.cpp)
oxlade_link_shared_code(oxlade-render)
target_include_directories(oxlade-render PRIVATE ${CMAKE_SOURCE_DIR}/tools/render)
target_compile_definitions(oxlade-render PRIVATE OXLADE_RENDER_FLAC=0)
# A console program: its output goes to the terminal that started it.
target_link_options(oxlade-render PRIVATE -mconsole)
# CommandLineToArgvW: the arguments as the wide command line holds them.
target_link_libraries(oxlade-render PRIVATE shell32)

# The hosting test with a Windows build of JUCE's VST3 host. The bundle path is the Windows
# build's own, as wine sees it (drive Z: is the build machine's root).
option(OXLADE_HOST_TESTS "Build the plug-in hosting test" ON)
if(OXLADE_HOST_TESTS)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    add_executable(oxlade_host_tests tests/host/HostTest.cpp tests/core/TestMain.cpp)
    target_link_libraries(oxlade_host_tests PRIVATE
        juce::juce_audio_processors juce::juce_recommended_config_flags GTest::gtest PNG::PNG JPEG::JPEG)
    target_compile_definitions(oxlade_host_tests PRIVATE
        JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=0 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_STANDALONE_APPLICATION=1
        OXLADE_PROJECT_VERSION="${PROJECT_VERSION}"
        OXLADE_VST3_BUNDLE="$<TARGET_FILE_DIR:Oxlade_VST3>/../..")
    target_compile_options(oxlade_host_tests PRIVATE ${OXLADE_QUIET_JUCE})
    target_link_options(oxlade_host_tests PRIVATE -mconsole)
    add_dependencies(oxlade_host_tests Oxlade_VST3)
endif()

# The CLAP test host (tests/clap/, no JUCE) for the Windows Oxlade.clap, its editor test in a
# Win32 window included; the wine test points it at the module with the environment variable
# OXLADE_CLAP.
add_executable(oxlade_clap_tests tests/clap/ClapPluginTest.cpp tests/clap/ClapWin32GuiTest.cpp tests/clap/ClapTestMain.cpp
               tests/clap/ClapHost.cpp)
target_include_directories(oxlade_clap_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(oxlade_clap_tests PRIVATE oxlade_clap_headers GTest::gtest)
target_compile_options(oxlade_clap_tests PRIVATE ${OXLADE_WARNINGS})
target_compile_definitions(oxlade_clap_tests PRIVATE OXLADE_EXPECTED_VERSION="${PROJECT_VERSION}")
target_link_options(oxlade_clap_tests PRIVATE -mconsole)
add_dependencies(oxlade_clap_tests Oxlade_CLAP)

# A version resource in each module and program the Windows packages ship (Explorer's Details
# tab shows the product, file description and version; installers compare it).
enable_language(RC)
function(oxlade_add_version_resource target filetype description filename)
    set(OXLADE_RC_FILETYPE ${filetype})
    set(OXLADE_RC_DESCRIPTION "${description}")
    set(OXLADE_RC_FILENAME "${filename}")
    configure_file(${CMAKE_SOURCE_DIR}/packaging/version.rc.in ${CMAKE_BINARY_DIR}/version-${target}.rc @ONLY)
    # Compiled on its own, without the target's definitions (JUCE's would reach the resource
    # compiler's preprocessor too).
    add_library(${target}_version OBJECT ${CMAKE_BINARY_DIR}/version-${target}.rc)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_version>)
endfunction()
oxlade_add_version_resource(Oxlade_VST3 VFT_DLL "Oxlade VST3 plug-in" "Oxlade.vst3")
if(TARGET Oxlade_CLAP)
    oxlade_add_version_resource(Oxlade_CLAP VFT_DLL "Oxlade CLAP plug-in" "Oxlade.clap")
endif()
oxlade_add_version_resource(oxlade-render VFT_APP "Oxlade offline renderer" "oxlade-render.exe")
