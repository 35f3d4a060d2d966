# Debian packages through CPack, one per install component:
#
#   librvqlog1     Runtime      the shared object; the name follows its
#                               SONAME libRVQLog.so.1, as Debian names
#                               shared-library packages
#   librvqlog-dev  Development  header, libRVQLog.so link, CMake package,
#                               pkg-config file
#
#   cmake -S . -B build-deb -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build-deb --target RVQLog
#   (cd build-deb && cpack -G DEB)
#
# With the prefix /usr the library goes to the multiarch directory
# (/usr/lib/x86_64-linux-gnu); the packages always install below /usr.
#
# The Qt 6 build (RVQLogQt.cmake) makes librvqlogqt6-1 and librvqlogqt6-dev
# for libRVQLogQt6.so.1, which install beside the Qt 5 build's packages.

if(RVQLOG_DEB_BASENAME MATCHES "[0-9]$")
    # Debian puts a hyphen between a name ending in a digit and the SONAME's.
    set(RVQLOG_DEB_RUNTIME "${RVQLOG_DEB_BASENAME}-${PROJECT_VERSION_MAJOR}")
else()
    set(RVQLOG_DEB_RUNTIME "${RVQLOG_DEB_BASENAME}${PROJECT_VERSION_MAJOR}")
endif()
set(RVQLOG_DEB_DEV "${RVQLOG_DEB_BASENAME}-dev")
if(RVQLOG_QT STREQUAL "Qt6")
    set(RVQLOG_DEB_QT_DEV "qt6-base-dev (>= 6.2), qt6-5compat-dev (>= 6.2)")
else()
    set(RVQLOG_DEB_QT_DEV "qtbase5-dev (>= 5.12)")
endif()

string(TOLOWER "${RVQLOG_LIBRARY_NAME}" CPACK_PACKAGE_NAME)
set(CPACK_PACKAGE_VENDOR "RVQLog")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
if(NOT CPACK_PACKAGE_CONTACT)
    set(CPACK_PACKAGE_CONTACT "RVQLog maintainers <maintainers@rvqlog.invalid>")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Packages carry no debug sections, whatever the build type.
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR "DEB")
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Named explicitly: an install rule without a component must not turn into
# a package of its own.
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${RVQLOG_DEB_RUNTIME}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "libs")
# dpkg-shlibdeps reads the libraries the shared object really needs
# (libqt5core5a, libstdc++6, libc6) with the versions it was linked against.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs control file, so that packages linking libRVQLog.so.1 get a
# dependency on librvqlog1 from their own dpkg-shlibdeps; it also makes
# the package run ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# CPack puts the project description in front of both texts as the
# synopsis line.
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "This package holds the shared library lib${RVQLOG_LIBRARY_NAME}.so.${PROJECT_VERSION_MAJOR}, built on ${RVQLOG_QT} Core. Hosts register\n"
    "named logs through seven C functions and hand them records; the library\n"
    "writes time-stamped UTF-8 lines into daily, error and operator files\n"
    "below a log root beside the application.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "${RVQLOG_DEB_DEV}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
# The Qt development package: the CMake package looks Qt Core up.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${RVQLOG_DEB_RUNTIME} (= ${PROJECT_VERSION}), ${RVQLOG_DEB_QT_DEV}")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "This package holds the development files: the C header rvqlog.h, the\n"
    "Qt header rvqlog_qt.h, the link lib${RVQLOG_LIBRARY_NAME}.so, the CMake package\n"
    "(find_package(${RVQLOG_LIBRARY_NAME}) gives the target ${RVQLOG_LIBRARY_NAME}::RVQLog) and the\n"
    "pkg-config file ${RVQLOG_PKGCONFIG_NAME}.pc.")

set(CPACK_SOURCE_GENERATOR "TXZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/demo-logs/")

include(CPack)
