# Helpers that every component uses: deliverables, tests, fuzz targets, benchmarks.

include(GoogleTest)

set(PYX_BIN_DIR ${CMAKE_BINARY_DIR}/bin)

# Warnings and sanitizers for everything compiled in this tree.
add_compile_options(-Wall -Wextra)
if(PYX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(PYX_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# The shared runtime of the address sanitizer, preloaded into programs that
# load our libraries but were not built with it (the JVM).
if(PYX_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE PYX_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Preloaded beside it, so that its interceptor of C++ throws finds the real one
    # in a program that loads the C++ library only later (the java launcher).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
                    OUTPUT_VARIABLE PYX_ASAN_CXX_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# pyx_library(<name> [NO_GNU_UNIQUE] SOURCES ... [LINK ...] [PRIVATE_LINK ...]
#             VERSION_SCRIPT file [INCLUDE dir ...])
# A deliverable shared library lib<name>.so built from the OBJECT library
# <name>_objs. The component's inc/ is the public include directory; the
# version script (src/<name>.map) lists what it exports.
# NO_GNU_UNIQUE is for libraries that are loaded and freed at run time: g++'s
# unique symbols would keep them in memory after they are freed.
function(pyx_library name)
    cmake_parse_arguments(L "NO_GNU_UNIQUE" "VERSION_SCRIPT" "SOURCES;LINK;PRIVATE_LINK;INCLUDE"
                          ${ARGN})
    add_library(${name}_objs OBJECT ${L_SOURCES})
    if(L_NO_GNU_UNIQUE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name}_objs PRIVATE -fno-gnu-unique)
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/inc)
        target_include_directories(${name}_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
    endif()
    if(L_INCLUDE)
        target_include_directories(${name}_objs PUBLIC ${L_INCLUDE})
    endif()
    target_link_libraries(${name}_objs PUBLIC ${L_LINK} PRIVATE ${L_PRIVATE_LINK})
    string(TOUPPER "${name}" upper)
    target_compile_definitions(${name}_objs PRIVATE PYX_BUILDING_${upper})
    add_library(${name} SHARED)
    target_link_libraries(${name} PUBLIC ${name}_objs)
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
    if(NOT PYX_FUZZ)
        # clang's fuzzing runtime is linked into the final program only.
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    _pyx_exports(${name} "${L_VERSION_SCRIPT}")
endfunction()

# The version script names what a deliverable exports; every other symbol,
# the standard library's template code above all, stays inside it. The CTest
# test exports.<name> compares the built library with that list; a
# deliverable without a script fails it.
set(PYX_EXPORT_CHECK ${CMAKE_CURRENT_LIST_DIR}/exportcheck.cmake)
function(_pyx_exports name script)
    if(script)
        target_link_options(${name} PRIVATE -Wl,--version-script=${script})
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
    endif()
    if(NOT PYX_FUZZ)
        # PYX_EXPORT_RENAMES: OLD=NEW pairs for exports renamed after the link.
        add_test(NAME exports.${name}
            COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> "-DSCRIPT=${script}"
                    "-DRENAMES=$<JOIN:$<TARGET_PROPERTY:${name},PYX_EXPORT_RENAMES>,$<COMMA>>"
                    -DNM=${CMAKE_NM} -P ${PYX_EXPORT_CHECK})
        set_tests_properties(exports.${name} PROPERTIES TIMEOUT 60)
    endif()
endfunction()

# pyx_host_module(<name> SOURCES ... [LINK ...] [PRIVATE_LINK ...] [VERSION_SCRIPT file]
#                 [INCLUDE dir ...])
# A module that a host program loads (lib<name>.so from <name>_objs, hidden
# visibility, like pyx_library): its undefined symbols are the host's
# functions, resolved from the program when it is loaded, so it links without
# -Wl,--no-undefined. A deliverable module names its exports in a version
# script, as pyx_library does; the hosts' own test modules have none.
function(pyx_host_module name)
    cmake_parse_arguments(M "" "VERSION_SCRIPT" "SOURCES;LINK;PRIVATE_LINK;INCLUDE" ${ARGN})
    add_library(${name}_objs OBJECT ${M_SOURCES})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/inc)
        target_include_directories(${name}_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
    endif()
    if(M_INCLUDE)
        target_include_directories(${name}_objs PUBLIC ${M_INCLUDE})
    endif()
    target_link_libraries(${name}_objs PUBLIC ${M_LINK} PRIVATE ${M_PRIVATE_LINK})
    string(TOUPPER "${name}" upper)
    target_compile_definitions(${name}_objs PRIVATE PYX_BUILDING_${upper})
    add_library(${name} SHARED)
    target_link_libraries(${name} PUBLIC ${name}_objs)
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
    if(M_VERSION_SCRIPT)
        _pyx_exports(${name} "${M_VERSION_SCRIPT}")
    endif()
endfunction()

# pyx_program(<name> SOURCES ... [LINK ...])
function(pyx_program name)
    cmake_parse_arguments(P "" "" "SOURCES;LINK" ${ARGN})
    add_executable(${name} ${P_SOURCES})
    target_link_libraries(${name} PRIVATE ${P_LINK})
endfunction()

# pyx_test(<dir> SOURCES ... [LINK ...] [TIMEOUT s] [OWN_MAIN])
# The component's test program <dir>_test; each GoogleTest case becomes the
# CTest test <dir>.<Suite>.<Case> with a time limit.
function(pyx_test dir)
    if(PYX_FUZZ)
        return()
    endif()
    cmake_parse_arguments(T "OWN_MAIN" "TIMEOUT" "SOURCES;LINK;ENVIRONMENT" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${dir}_test ${T_SOURCES})
    target_link_libraries(${dir}_test PRIVATE ${T_LINK} pyxtestsupport GTest::gmock GTest::gtest)
    if(NOT T_OWN_MAIN)
        target_link_libraries(${dir}_test PRIVATE GTest::gtest_main)
    endif()
    set(env "PYX_TEST_BIN_DIR=${PYX_BIN_DIR}" "PYX_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}"
            "PYX_TEST_DATA_DIR=${CMAKE_SOURCE_DIR}/testdata" ${T_ENVIRONMENT})
    gtest_discover_tests(${dir}_test
        TEST_PREFIX "${dir}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${T_TIMEOUT})
    # Discovery splits list-valued PROPERTIES, so the environment (a list) is
    # set by a script that CTest runs after the discovered tests are known.
    set(envfile ${CMAKE_CURRENT_BINARY_DIR}/${dir}_test_env.cmake)
    file(WRITE ${envfile}
        "if(${dir}_test_TESTS)\n"
        "  set_tests_properties(\${${dir}_test_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${envfile})
endfunction()

# pyx_fuzz_target(<name> SOURCES ... [LINK ...])
# Built only by the fuzz preset; registered as the CTest test fuzz.<name>
# over a copy of its seed corpus fuzz/corpus/<name>/.
function(pyx_fuzz_target name)
    if(NOT PYX_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "" "SOURCES;LINK" ${ARGN})
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${F_LINK})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
    set(artifacts ${CMAKE_BINARY_DIR}/artifacts)
    file(MAKE_DIRECTORY ${work} ${artifacts})
    add_test(NAME fuzz.${name}
        COMMAND fuzz_${name} -max_total_time=30 -rss_limit_mb=2048
                -artifact_prefix=${artifacts}/${name}- ${work}
                ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120)
endfunction()

# pyx_bench(<name> SOURCES ... [LINK ...]): a Google Benchmark program, run on demand.
function(pyx_bench name)
    if(PYX_FUZZ OR NOT benchmark_FOUND)
        return()
    endif()
    cmake_parse_arguments(B "" "" "SOURCES;LINK" ${ARGN})
    add_executable(${name}_bench ${B_SOURCES})
    target_link_libraries(${name}_bench PRIVATE ${B_LINK} benchmark::benchmark)
endfunction()
