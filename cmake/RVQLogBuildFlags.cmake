# -DRVQLOG_DPKG_BUILDFLAGS=ON compiles and links with the flags that
# Debian's dpkg-buildflags gives a package build, every hardening feature
# on (DEB_BUILD_MAINT_OPTIONS=hardening=+all): _FORTIFY_SOURCE=2, the
# stack protector, format checks, -z relro and -z now. The README's
# package build turns it on; an ordinary build does not need dpkg-dev.
option(RVQLOG_DPKG_BUILDFLAGS "Build with dpkg-buildflags' flags, all hardening on" OFF)
if(NOT RVQLOG_DPKG_BUILDFLAGS)
    return()
endif()

find_program(RVQLOG_DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
if(NOT RVQLOG_DPKG_BUILDFLAGS_PROGRAM)
    message(FATAL_ERROR "RVQLOG_DPKG_BUILDFLAGS needs dpkg-buildflags (Debian package dpkg-dev)")
endif()
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                "${RVQLOG_DPKG_BUILDFLAGS_PROGRAM}" --get ${kind}
        OUTPUT_VARIABLE rvqlog_dpkg_${kind}
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
endforeach()
# CMake reads no CPPFLAGS: the preprocessor's flags go with each language's.
string(APPEND CMAKE_C_FLAGS " ${rvqlog_dpkg_CPPFLAGS} ${rvqlog_dpkg_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${rvqlog_dpkg_CPPFLAGS} ${rvqlog_dpkg_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${rvqlog_dpkg_LDFLAGS}")
endforeach()
message(STATUS "RVQLog: dpkg-buildflags: ${rvqlog_dpkg_CPPFLAGS} ${rvqlog_dpkg_CXXFLAGS} ${rvqlog_dpkg_LDFLAGS}")
