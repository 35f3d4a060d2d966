# Installs the shared object, its header and the files that let other
# projects find it: a CMake package (find_package(RVQLog) gives the imported
# target RVQLog::RVQLog) and a pkg-config file (pkg-config rvqlog).
#
# Install components, so that packagers can split them:
#   Runtime      lib/libRVQLog.so.1.0.0 and its SONAME link libRVQLog.so.1
#   Development  include/rvqlog.h, the libRVQLog.so link, the CMake package
#                and the pkg-config file
#   Tools        the rvqlog tool, its manual page and bash completion
#                (tools/rvqlog/CMakeLists.txt)
#
# Both package files find their prefix from where they lie, so an
# installed tree can be moved or unpacked anywhere.

include(CMakePackageConfigHelpers)

get_target_property(RVQLOG_LIBRARY_NAME RVQLog OUTPUT_NAME)
if(NOT DEFINED RVQLOG_PC_NAME)
    set(RVQLOG_PC_NAME "rvqlog")
endif()
set(RVQLOG_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/RVQLog")
set(RVQLOG_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(TARGETS RVQLog
    EXPORT RVQLogTargets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        COMPONENT Runtime
        NAMELINK_COMPONENT Development
    PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
        COMPONENT Development)

install(EXPORT RVQLogTargets
    NAMESPACE RVQLog::
    FILE RVQLogTargets.cmake
    DESTINATION "${RVQLOG_CMAKE_DIR}"
    COMPONENT Development)

configure_package_config_file(
    "${CMAKE_CURRENT_LIST_DIR}/RVQLogConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/RVQLogConfig.cmake"
    INSTALL_DESTINATION "${RVQLOG_CMAKE_DIR}")

# Only the major version is part of the interface (it is the SONAME).
write_basic_package_version_file(
    "${PROJECT_BINARY_DIR}/RVQLogConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}"
    COMPATIBILITY SameMajorVersion)

install(FILES
        "${PROJECT_BINARY_DIR}/RVQLogConfig.cmake"
        "${PROJECT_BINARY_DIR}/RVQLogConfigVersion.cmake"
    DESTINATION "${RVQLOG_CMAKE_DIR}"
    COMPONENT Development)

# lib/x86_64-linux-gnu/pkgconfig -> prefix=${pcfiledir}/../../..
file(RELATIVE_PATH RVQLOG_PC_TO_PREFIX "/prefix/${RVQLOG_PKGCONFIG_DIR}" "/prefix")
string(REGEX REPLACE "/$" "" RVQLOG_PC_TO_PREFIX "${RVQLOG_PC_TO_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(RVQLOG_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(RVQLOG_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
configure_file(
    "${CMAKE_CURRENT_LIST_DIR}/rvqlog.pc.in"
    "${PROJECT_BINARY_DIR}/${RVQLOG_PC_NAME}.pc"
    @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/${RVQLOG_PC_NAME}.pc"
    DESTINATION "${RVQLOG_PKGCONFIG_DIR}"
    COMPONENT Development)
