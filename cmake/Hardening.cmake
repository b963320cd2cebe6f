# Debian's hardening flags (stack protector, fortified C library calls, read-only relocations
# bound at start), as dpkg-buildflags gives them to every package Debian builds. Only for the
# optimised native builds that become the program: the sanitizers and the fuzzers bring their
# own checks, and the Windows cross build has no dpkg-buildflags of its own.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT CMAKE_CROSSCOMPILING
   AND NOT QUORBEL_SANITIZE AND NOT QUORBEL_FUZZ)
    find_program(QUORBEL_DPKG_BUILDFLAGS dpkg-buildflags)
endif()
if(QUORBEL_DPKG_BUILDFLAGS)
    # hardening=+all adds what lintian also asks of a program: binding every symbol at start.
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${QUORBEL_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: ${status}")
        endif()
        separate_arguments(flags UNIX_COMMAND "${flags}")
        # The build type chooses the optimisation and the debugging information.
        list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
        if(kind STREQUAL "LDFLAGS")
            add_link_options(${flags})
        else()
            add_compile_options(${flags})
        endif()
        message(STATUS "Debian's ${kind}: ${flags}")
    endforeach()
endif()
