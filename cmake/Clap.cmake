# The CLAP plug-in: the CLAP 1.1 headers for our own client of the interface (core/clap/).
# Included from Plugin.cmake after the plug-in itself, for the Linux build and the Windows cross
# build alike.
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
