# Installs the shared object, its headers and the files that let other
# projects find it: a CMake package (find_package(RVQLog) gives the imported
# target RVQLog::RVQLog) and a pkg-config file (pkg-config rvqlog). The
# names are those RVQLogQt.cmake chose; the ones here are the Qt 5 build's.
#
# Install components, so that packagers can split them:
#   Runtime      lib/libRVQLog.so.1.0.0 and its SONAME link libRVQLog.so.1
#   Development  include/rvqlog.h, the libRVQLog.so link, the CMake package
#                and the pkg-config file
#   Tools        the rvqlog tool, its manual page and bash completion
#                (tools/rvqlog/CMakeLists.txt)
#
# Both package files find their prefix from where they lie, so an
# installed tree can be moved or unpacked anywhere; for the system prefix
# /usr (the Debian packages) the pkg-config file names it, so that
# pkg-config knows /usr/include for a system directory and prints no -I.

include(CMakePackageConfigHelpers)

get_target_property(RVQLOG_LIBRARY_NAME RVQLog OUTPUT_NAME)
if(NOT DEFINED RVQLOG_PC_NAME)
    set(RVQLOG_PC_NAME "rvqlog")
endif()
set(RVQLOG_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/${RVQLOG_LIBRARY_NAME}")
set(RVQLOG_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(TARGETS RVQLog
    EXPORT RVQLogTargets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        COMPONENT Runtime
        NAMELINK_COMPONENT Development
    PUBLIC_HEADER DESTINATION "${RVQLOG_INSTALL_INCLUDEDIR}"
        COMPONENT Development)

install(EXPORT RVQLogTargets
    NAMESPACE ${RVQLOG_LIBRARY_NAME}::
    FILE ${RVQLOG_LIBRARY_NAME}Targets.cmake
    DESTINATION "${RVQLOG_CMAKE_DIR}"
    COMPONENT Development)

configure_package_config_file(
    "${CMAKE_CURRENT_LIST_DIR}/RVQLogConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/${RVQLOG_LIBRARY_NAME}Config.cmake"
    INSTALL_DESTINATION "${RVQLOG_CMAKE_DIR}")

# Only the major version is part of the interface (it is the SONAME).
write_basic_package_version_file(
    "${PROJECT_BINARY_DIR}/${RVQLOG_LIBRARY_NAME}ConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}"
    COMPATIBILITY SameMajorVersion)

install(FILES
        "${PROJECT_BINARY_DIR}/${RVQLOG_LIBRARY_NAME}Config.cmake"
        "${PROJECT_BINARY_DIR}/${RVQLOG_LIBRARY_NAME}ConfigVersion.cmake"
    DESTINATION "${RVQLOG_CMAKE_DIR}"
    COMPONENT Development)

# lib/x86_64-linux-gnu/pkgconfig -> prefix=${pcfiledir}/../../..
file(RELATIVE_PATH rvqlog_pc_to_prefix "/prefix/${RVQLOG_PKGCONFIG_DIR}" "/prefix")
string(REGEX REPLACE "/$" "" rvqlog_pc_to_prefix "${rvqlog_pc_to_prefix}")
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(RVQLOG_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(RVQLOG_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
if(RVQLOG_INCLUDE_SUBDIR)
    string(APPEND RVQLOG_PC_INCLUDEDIR "/${RVQLOG_INCLUDE_SUBDIR}")
endif()
# Two forms, the one for the prefix given at install time is installed:
# cmake --install --prefix and cpack may name another than the build's.
set(RVQLOG_PC_PREFIX "\${pcfiledir}/${rvqlog_pc_to_prefix}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/rvqlog.pc.in"
    "${PROJECT_BINARY_DIR}/pkgconfig/relocatable/${RVQLOG_PC_NAME}.pc" @ONLY)
set(RVQLOG_PC_PREFIX "/usr")
configure_file("${CMAKE_CURRENT_LIST_DIR}/rvqlog.pc.in"
    "${PROJECT_BINARY_DIR}/pkgconfig/usr/${RVQLOG_PC_NAME}.pc" @ONLY)
install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(rvqlog_pc_form usr)
else()
    set(rvqlog_pc_form relocatable)
endif()
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${RVQLOG_PKGCONFIG_DIR}\" TYPE FILE
    FILES \"${PROJECT_BINARY_DIR}/pkgconfig/\${rvqlog_pc_form}/${RVQLOG_PC_NAME}.pc\")"
    COMPONENT Development)
