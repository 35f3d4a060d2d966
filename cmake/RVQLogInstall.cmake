# Installs the shared object, its header and the files that let other
# projects find it: a CMake package (find_package(RVQLog) gives the imported
# target RVQLog::RVQLog) and a pkg-config file (pkg-config rvqlog).
#
# Two install components, so that packagers can split them:
#   Runtime      lib/libRVQLog.so.1.0.0 and its SONAME link libRVQLog.so.1
#   Development  include/rvqlog.h, the libRVQLog.so link, the CMake package
#                and the pkg-config file
#
# Every installed file describes its location relative to itself, so the
# tree works wherever it is put: cmake --install --prefix, or a package
# unpacked into a scratch root.

include(CMakePackageConfigHelpers)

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

# pkg-config finds the prefix from where the .pc file lies:
# lib/x86_64-linux-gnu/pkgconfig -> ../../.. (three levels up).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    message(FATAL_ERROR "RVQLog: CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR must be "
                        "relative to the prefix, so that the installed tree can be moved")
endif()
file(RELATIVE_PATH RVQLOG_PC_TO_PREFIX
    "/prefix/${RVQLOG_PKGCONFIG_DIR}" "/prefix")
string(REGEX REPLACE "/$" "" RVQLOG_PC_TO_PREFIX "${RVQLOG_PC_TO_PREFIX}")
configure_file(
    "${CMAKE_CURRENT_LIST_DIR}/rvqlog.pc.in"
    "${PROJECT_BINARY_DIR}/rvqlog.pc"
    @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/rvqlog.pc"
    DESTINATION "${RVQLOG_PKGCONFIG_DIR}"
    COMPONENT Development)
