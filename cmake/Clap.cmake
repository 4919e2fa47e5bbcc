# The CLAP plug-in, Oxlade.clap: our own client of the CLAP 1.1 interface (core/clap/) over the
# same shared code the VST3 and LV2 wrappers host. Included from Plugin.cmake after the plug-in
# itself, for the Linux build and the Windows cross build alike.
#
# The CLAP headers are Debian's (dpf-source installs them under /usr/share/dpf/distrho/src/clap/).
# They are included from there, through a folder in the build tree that links to their "clap"
# folder alone, so nothing else of that tree is on the include path.

find_path(OXLADE_CLAP_HEADERS clap/entry.h PATHS /usr/share/dpf/distrho/src NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT OXLADE_CLAP_HEADERS)
    message(FATAL_ERROR "CLAP headers not found in /usr/share/dpf/distrho/src/clap (dpf-source; scripts/setup installs it)")
endif()
set(OXLADE_CLAP_INCLUDE ${CMAKE_BINARY_DIR}/third-party/clap-include)
file(MAKE_DIRECTORY ${OXLADE_CLAP_INCLUDE})
file(CREATE_LINK ${OXLADE_CLAP_HEADERS}/clap ${OXLADE_CLAP_INCLUDE}/clap SYMBOLIC)
add_library(oxlade_clap_headers INTERFACE)
target_include_directories(oxlade_clap_headers SYSTEM INTERFACE ${OXLADE_CLAP_INCLUDE})

file(GLOB OXLADE_CLAP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/clap/*.cpp ${CMAKE_SOURCE_DIR}/core/clap/*.h)
add_library(Oxlade_CLAP MODULE ${OXLADE_CLAP_SOURCES})
oxlade_link_shared_code(Oxlade_CLAP)
target_link_libraries(Oxlade_CLAP PRIVATE oxlade_clap_headers)
target_compile_definitions(Oxlade_CLAP PRIVATE OXLADE_VERSION_STRING="${PROJECT_VERSION}")
# Beside the other formats: Oxlade_artefacts/<config>/CLAP/Oxlade.clap.
set_target_properties(Oxlade_CLAP PROPERTIES
    PREFIX "" SUFFIX ".clap" OUTPUT_NAME Oxlade
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Oxlade_artefacts/$<CONFIG>/CLAP"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Oxlade_artefacts/$<CONFIG>/CLAP"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(NOT WIN32)
    # Only clap_entry in the dynamic symbol table (see exports-vst3.map for the reasons).
    set(map ${CMAKE_SOURCE_DIR}/cmake/exports-clap.map)
    target_link_options(Oxlade_CLAP PRIVATE -Wl,--version-script=${map} -Wl,--as-needed -Wl,--no-undefined)
    set_property(TARGET Oxlade_CLAP APPEND PROPERTY LINK_DEPENDS ${map})
endif()
