# Debian packages through CPack, one per install component:
#
#   librvqlog1     Runtime      the shared object; the name follows its
#                               SONAME libRVQLog.so.1, as Debian names
#                               shared-library packages
#   librvqlog-dev  Development  header, libRVQLog.so link, CMake package,
#                               pkg-config file
#   rvqlog         Tools        the rvqlog tool, rvqlog(1), bash completion
#
#   cmake -S . -B build-deb -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build-deb
#   (cd build-deb && cpack -G DEB)
#
# With the prefix /usr the library goes to the multiarch directory
# (/usr/lib/x86_64-linux-gnu); the packages always install below /usr.
# Package names come from the variables below, so that another build
# flavour can set its own before this file is included.

if(NOT DEFINED RVQLOG_DEB_RUNTIME)
    set(RVQLOG_DEB_RUNTIME "librvqlog${PROJECT_VERSION_MAJOR}")
endif()
if(NOT DEFINED RVQLOG_DEB_DEV)
    set(RVQLOG_DEB_DEV "librvqlog-dev")
endif()
if(NOT DEFINED RVQLOG_DEB_TOOL)
    set(RVQLOG_DEB_TOOL "rvqlog")
endif()

set(CPACK_PACKAGE_NAME "rvqlog")
set(CPACK_PACKAGE_VENDOR "The RVQLog developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
if(NOT CPACK_PACKAGE_CONTACT)
    set(CPACK_PACKAGE_CONTACT "RVQLog maintainers <maintainers@rvqlog.invalid>")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Packages carry no debug sections, whatever the build type, and, as
# Debian's dh_strip leaves them, no .comment and .note sections (the
# compiler's version strings).
set(CPACK_STRIP_FILES ON)
find_program(RVQLOG_OBJCOPY NAMES objcopy)
function(rvqlog_strip_comments target destination component)
    if(NOT TARGET ${target} OR NOT RVQLOG_OBJCOPY)
        return()
    endif()
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${RVQLOG_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR \"objcopy $<TARGET_FILE_NAME:${target}> failed\")
    endif()
endif()" COMPONENT ${component})
endfunction()
rvqlog_strip_comments(RVQLog "${CMAKE_INSTALL_LIBDIR}" Runtime)
rvqlog_strip_comments(rvqlog "${CMAKE_INSTALL_BINDIR}" Tools)
rvqlog_strip_comments(rvqlog-web "${CMAKE_INSTALL_BINDIR}" Tools)

set(CPACK_GENERATOR "DEB")
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Named explicitly: an install rule without a component must not turn into
# a package of its own.
set(CPACK_COMPONENTS_ALL Runtime Development)
if(TARGET rvqlog)
    list(APPEND CPACK_COMPONENTS_ALL Tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Every package carries the licence (copyright) and a changelog, where
# Debian looks for them. Not part of a plain install: CPack installs each
# component on its own, which takes EXCLUDE_FROM_ALL rules in.
set(RVQLOG_DEB_DIR "${PROJECT_BINARY_DIR}/debian")
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" rvqlog_license)
string(CONCAT rvqlog_copyright
    "This package was built from the RVQLog sources.\n"
    "Upstream authors: The RVQLog developers\n\n"
    "SPDX-License-Identifier: ${RVQLOG_LICENSE}\n\n"
    "${rvqlog_license}")
file(WRITE "${RVQLOG_DEB_DIR}/copyright" "${rvqlog_copyright}")

function(rvqlog_package_docs component package)
    set(dir "${RVQLOG_DEB_DIR}/${package}")
    set(RVQLOG_DEB_PACKAGE "${package}")
    configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in" "${dir}/changelog" @ONLY)
    # -n: no name or time in the gzip header, so that packages are reproducible.
    execute_process(COMMAND gzip -9nf "${dir}/changelog" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${dir}/changelog failed")
    endif()
    install(FILES "${RVQLOG_DEB_DIR}/copyright" "${dir}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}"
        COMPONENT ${component}
        EXCLUDE_FROM_ALL)
endfunction()
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "${component}" id)
    set(package_var RVQLOG_DEB_${id})
    if(id STREQUAL "DEVELOPMENT")
        set(package_var RVQLOG_DEB_DEV)
    elseif(id STREQUAL "TOOLS")
        set(package_var RVQLOG_DEB_TOOL)
    endif()
    rvqlog_package_docs(${component} "${${package_var}}")
    set(CPACK_DEBIAN_${id}_PACKAGE_NAME "${${package_var}}")
endforeach()

# The shared-library package: a shlibs file, so that packages linking
# libRVQLog.so.1 get a dependency on it from their own dpkg-shlibdeps, and
# an ldconfig trigger instead of maintainer scripts. Its dependencies are
# read from the built library by cpack (see RVQLogCPackDepends.cmake.in):
# CPack's own dpkg-shlibdeps run would add maintainer scripts that call
# ldconfig.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "libs")
file(WRITE "${RVQLOG_DEB_DIR}/shlibs"
    "lib${RVQLOG_LIBRARY_NAME} ${PROJECT_VERSION_MAJOR} ${RVQLOG_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n")
# A symbols file: the seven functions of the interface (RVQLog/exports.map),
# each there since the first version, so that dpkg-shlibdeps can give a
# host's package the lowest version it needs.
string(CONCAT rvqlog_symbols "lib${RVQLOG_LIBRARY_NAME}.so.${PROJECT_VERSION_MAJOR} ${RVQLOG_DEB_RUNTIME} #MINVER#\n"
    "* Build-Depends-Package: ${RVQLOG_DEB_DEV}\n")
foreach(symbol GetDebug GetLocalIPFromIni Initial InitialAndLogPath InitialEx WriteFileLog WriteLog)
    string(APPEND rvqlog_symbols " ${symbol}@Base 1.0.0\n")
endforeach()
file(WRITE "${RVQLOG_DEB_DIR}/symbols" "${rvqlog_symbols}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/triggers" "${RVQLOG_DEB_DIR}/triggers" COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${RVQLOG_DEB_DIR}/shlibs;${RVQLOG_DEB_DIR}/symbols;${RVQLOG_DEB_DIR}/triggers")
# CPack puts the project description in front of each text as the
# synopsis line.
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "This package holds the shared library lib${RVQLOG_LIBRARY_NAME}.so.${PROJECT_VERSION_MAJOR}. Hosts register\n"
    "named logs through seven C functions and hand them records; the library\n"
    "writes time-stamped UTF-8 lines into daily, error and operator files\n"
    "below a log root beside the application.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
# The library's Qt link is private: a C or C++ host needs only the header
# and the link, not Qt's development files.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${RVQLOG_DEB_RUNTIME} (= ${PROJECT_VERSION})")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "This package holds the development files: the C header rvqlog.h, the\n"
    "Qt header rvqlog_qt.h, the link lib${RVQLOG_LIBRARY_NAME}.so, the CMake package\n"
    "(find_package(${RVQLOG_LIBRARY_NAME}) gives the target ${RVQLOG_LIBRARY_NAME}::RVQLog) and the\n"
    "pkg-config file ${RVQLOG_PC_NAME}.pc.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION "utils")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
    "This package holds the rvqlog command-line tool, which writes records\n"
    "into a log tree from shell scripts, cron jobs and other languages, and\n"
    "shows, filters and follows the records of a tree.")

# The runtime and tool packages' Depends, read by cpack from the built
# files (the tool's dependency on the runtime package comes from there).
set(RVQLOG_LIBRARY_FILE "$<TARGET_FILE:RVQLog>")
set(RVQLOG_LIBRARY_DIR "$<TARGET_FILE_DIR:RVQLog>")
set(RVQLOG_TOOL_FILE "")
if(TARGET rvqlog)
    set(RVQLOG_TOOL_FILE "$<TARGET_FILE:rvqlog>")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/RVQLogCPackDepends.cmake.in"
    "${RVQLOG_DEB_DIR}/CPackDepends.cmake.in" @ONLY)
file(GENERATE OUTPUT "${RVQLOG_DEB_DIR}/CPackDepends.cmake"
    INPUT "${RVQLOG_DEB_DIR}/CPackDepends.cmake.in")
set(CPACK_PROJECT_CONFIG_FILE "${RVQLOG_DEB_DIR}/CPackDepends.cmake")

set(CPACK_SOURCE_GENERATOR "TXZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/demo-logs/")

include(CPack)
