# The checks in scripts/checks/ as CTest tests, so that one ctest run runs
# and reports the unit tests (label "unit") and every check (label
# "check"). Each check is also labelled with the first word of its name
# (bench-smoke.sh: "bench"), so "ctest -L packaging" runs one kind. A new
# script there is picked up by the next build.
file(GLOB rvqlog_checks CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/checks/*.sh)

# Kinds of check that run alone, with nothing beside them: those that keep
# every core busy for minutes or whose figures need the machine to
# themselves (bench, fuzz, sanitizers), and those that wait on daemons
# with a deadline (shipping).
set(rvqlog_exclusive_kinds bench fuzz sanitizers shipping)
# Kinds of check that install or remove packages: dpkg takes one lock, so
# they never run side by side.
set(rvqlog_dpkg_kinds lnav packaging shipping qt6)
# How long a check may take (seconds), with room for a two-core machine.
set(rvqlog_check_timeout 1200)
set(rvqlog_check_timeout_sanitizers 2400)

# Each check has /tmp and /dev/shm of its own, bounded and gone with it
# however it ends (scripts/lib/bounded-run.sh): builds and daemons need
# more room than one unit test.
set(RVQLOG_CHECK_SPACE "4g" CACHE STRING "Size of each check's own /tmp and /dev/shm")

foreach(script IN LISTS rvqlog_checks)
    get_filename_component(check ${script} NAME_WE)
    string(REGEX REPLACE "-.*" "" kind ${check})
    add_test(NAME check.${check}
        COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/lib/bounded-run.sh ${RVQLOG_CHECK_SPACE} sh ${script})
    set(timeout ${rvqlog_check_timeout})
    if(DEFINED rvqlog_check_timeout_${check})
        set(timeout ${rvqlog_check_timeout_${check}})
    endif()
    set_tests_properties(check.${check} PROPERTIES LABELS "check;${kind}" TIMEOUT ${timeout})
    if(kind IN_LIST rvqlog_exclusive_kinds)
        set_tests_properties(check.${check} PROPERTIES RUN_SERIAL ON)
    endif()
    if(kind IN_LIST rvqlog_dpkg_kinds)
        set_tests_properties(check.${check} PROPERTIES RESOURCE_LOCK dpkg)
    endif()
    # Checks that run the command-line tool or the fleet page take the
    # ones this build made.
    set(programs)
    if(TARGET rvqlog)
        list(APPEND programs "RVQLOG_TOOL=$<TARGET_FILE:rvqlog>")
    endif()
    if(TARGET rvqlog-web)
        list(APPEND programs "RVQLOG_WEB=$<TARGET_FILE:rvqlog-web>")
    endif()
    if(programs)
        set_tests_properties(check.${check} PROPERTIES ENVIRONMENT "${programs}")
    endif()
endforeach()
