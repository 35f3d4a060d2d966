# The Qt the library is built against, and the names that follow from it.
#
#   -DRVQLOG_QT_MAJOR=5 (default)  Qt 5 Core (5.12 or later)
#       libRVQLog.so.1, find_package(RVQLog) -> RVQLog::RVQLog,
#       pkg-config rvqlog, headers in include/
#   -DRVQLOG_QT_MAJOR=6            Qt 6 Core, with Core5Compat for the GB2312 codec
#       libRVQLogQt6.so.1, find_package(RVQLogQt6) -> RVQLogQt6::RVQLog,
#       pkg-config rvqlogqt6, headers in include/RVQLogQt6/
#
# The two builds share no installed file, so both can be installed at once.
# Sets:
#   RVQLOG_QT               Qt5 or Qt6, the prefix of Qt's packages and targets
#   RVQLOG_QT_LIBRARIES     the Qt targets the library links
#   RVQLOG_LIBRARY_NAME     the shared object's name and the CMake package's
#   RVQLOG_PC_NAME          the pkg-config module
#   RVQLOG_INCLUDE_SUBDIR   the headers' directory below include/ ("" for none)
#   RVQLOG_INSTALL_INCLUDEDIR  where the headers are installed
#   RVQLOG_DEB_RUNTIME, RVQLOG_DEB_DEV, RVQLOG_DEB_TOOL  the Debian package
#                           names, Qt 6 only (RVQLogPackaging.cmake has the
#                           Qt 5 build's)

set(RVQLOG_QT_MAJOR 5 CACHE STRING "Major version of Qt to build against (5 or 6)")
set_property(CACHE RVQLOG_QT_MAJOR PROPERTY STRINGS 5 6)

if(RVQLOG_QT_MAJOR STREQUAL "5")
    find_package(Qt5 5.12 REQUIRED COMPONENTS Core)
    set(RVQLOG_QT Qt5)
    set(RVQLOG_QT_LIBRARIES Qt5::Core)
    set(RVQLOG_LIBRARY_NAME RVQLog)
    set(RVQLOG_PC_NAME rvqlog)
    set(RVQLOG_INCLUDE_SUBDIR "")
elseif(RVQLOG_QT_MAJOR STREQUAL "6")
    find_package(Qt6 6.2 REQUIRED COMPONENTS Core Core5Compat)
    set(RVQLOG_QT Qt6)
    set(RVQLOG_QT_LIBRARIES Qt6::Core Qt6::Core5Compat)
    set(RVQLOG_LIBRARY_NAME RVQLogQt6)
    set(RVQLOG_PC_NAME rvqlogqt6)
    set(RVQLOG_INCLUDE_SUBDIR RVQLogQt6)
    # Debian puts a hyphen between a name ending in a digit and the SONAME's.
    set(RVQLOG_DEB_RUNTIME "librvqlogqt6-${PROJECT_VERSION_MAJOR}")
    set(RVQLOG_DEB_DEV "librvqlogqt6-dev")
    set(RVQLOG_DEB_TOOL "rvqlogqt6")
else()
    message(FATAL_ERROR "RVQLOG_QT_MAJOR must be 5 or 6, not '${RVQLOG_QT_MAJOR}'")
endif()

if(RVQLOG_INCLUDE_SUBDIR)
    set(RVQLOG_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/${RVQLOG_INCLUDE_SUBDIR}")
else()
    set(RVQLOG_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
endif()
