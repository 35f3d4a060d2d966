# Installs the shared object, its header and the files that let other
# projects find it: a CMake package (find_package(RVQLog) gives the imported
# target RVQLog::RVQLog) and a pkg-config file (pkg-config rvqlog).
#
# Two install components, so that packagers can split them:
#   Runtime      lib/libRVQLog.so.1.0.0 and its SONAME link libRVQLog.so.1
#   Development  include/rvqlog.h, the libRVQLog.so link, the CMake package
#                and the pkg-config file
#
# The CMake package finds its prefix from where it lies, so an installed
# tree can be moved or unpacked anywhere.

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

# The pkg-config file names the prefix that the tree is installed to, which
# is known only when the install runs (cmake --install --prefix DIR, or
# CPack's /usr). So it is made in two steps: everything else now, the
# prefix by an install-time script. A tree unpacked somewhere else is used
# through PKG_CONFIG_SYSROOT_DIR, as any other sysroot.
set(RVQLOG_PC_PREFIX "@RVQLOG_PC_PREFIX@") # left for the install-time step
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(RVQLOG_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(RVQLOG_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
configure_file(
    "${CMAKE_CURRENT_LIST_DIR}/rvqlog.pc.in"
    "${PROJECT_BINARY_DIR}/rvqlog.pc.in"
    @ONLY)
install(CODE "
    file(READ \"${PROJECT_BINARY_DIR}/rvqlog.pc.in\" pc)
    string(REPLACE \"@RVQLOG_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/rvqlog.pc\" \"\${pc}\")"
    COMPONENT Development)
install(FILES "${PROJECT_BINARY_DIR}/rvqlog.pc"
    DESTINATION "${RVQLOG_PKGCONFIG_DIR}"
    COMPONENT Development)
