# RVQLOG_SANITIZE: the sanitizers that every target of the build is
# compiled and linked with, as a list: "address;undefined", or "thread".
# A report stops the program that made it, so a test that causes one fails.
# With the fuzzers, everything is also instrumented for libFuzzer.
set(RVQLOG_SANITIZE "" CACHE STRING "Sanitizers for the whole build: address;undefined or thread")
set(rvqlog_known_sanitizers address undefined leak thread)
foreach(sanitizer IN LISTS RVQLOG_SANITIZE)
    if(NOT sanitizer IN_LIST rvqlog_known_sanitizers)
        message(FATAL_ERROR "RVQLOG_SANITIZE: '${sanitizer}' is none of ${rvqlog_known_sanitizers}")
    endif()
endforeach()
if("thread" IN_LIST RVQLOG_SANITIZE AND ("address" IN_LIST RVQLOG_SANITIZE OR "leak" IN_LIST RVQLOG_SANITIZE))
    message(FATAL_ERROR "RVQLOG_SANITIZE: thread does not go with address or leak")
endif()

set(rvqlog_instrument ${RVQLOG_SANITIZE})
if(RVQLOG_BUILD_FUZZERS)
    list(PREPEND rvqlog_instrument fuzzer-no-link)
endif()
if(rvqlog_instrument)
    list(JOIN rvqlog_instrument "," rvqlog_sanitize_flag)
    add_compile_options(-fsanitize=${rvqlog_sanitize_flag} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${rvqlog_sanitize_flag})
endif()
if("address" IN_LIST RVQLOG_SANITIZE OR "undefined" IN_LIST RVQLOG_SANITIZE)
    add_compile_options(-fno-sanitize-recover=all)
endif()
