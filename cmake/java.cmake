# JDK 17 for the JNI libraries and their Java tests.
#
# JAVA_HOME comes from the real path of javac, so the JNI headers, the JVM
# library and the java launcher all belong to the same JDK.

find_program(PYX_JAVAC javac REQUIRED)
file(REAL_PATH ${PYX_JAVAC} _pyx_javac_real)
get_filename_component(_pyx_jdk_bin ${_pyx_javac_real} DIRECTORY)
get_filename_component(PYX_JAVA_HOME ${_pyx_jdk_bin} DIRECTORY)
execute_process(COMMAND ${_pyx_javac_real} -version OUTPUT_VARIABLE _pyx_javac_out
                ERROR_VARIABLE _pyx_javac_out OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _pyx_javac_out MATCHES "^javac 17")
    message(FATAL_ERROR "JDK 17 is required; ${_pyx_javac_real} is '${_pyx_javac_out}'")
endif()
set(PYX_JAVAC ${_pyx_javac_real})
set(PYX_JAVA ${PYX_JAVA_HOME}/bin/java)
set(PYX_LIBJVM ${PYX_JAVA_HOME}/lib/server/libjvm.so)

add_library(pyx_jni INTERFACE)
target_include_directories(pyx_jni INTERFACE ${PYX_JAVA_HOME}/include
                                             ${PYX_JAVA_HOME}/include/linux)

# pyx_java_tests(<dir> SOURCES a.java ... [TESTS pkg.Main ...] [NATIVES target ...]
#                [CLASSPATH jar ...] [ENVIRONMENT VAR=value ...] [TIMEOUT s])
# Compiles the component's test/java sources with javac --release 17 -h into
# build/<preset>/java/<dir>/. The generated JNI headers are put on the include
# path of each NATIVES target, so a native whose name does not match its Java
# declaration fails the build. Each class in TESTS becomes the CTest test
# <dir>.java.<SimpleName>, run in platform settings of its own (cmake/sandboxed).
# CLASSPATH jars are on the class path of javac and of the tests; the
# variable <dir>_JAVA_CLASSPATH holds the tests' whole class path.
function(pyx_java_tests dir)
    cmake_parse_arguments(J "" "TIMEOUT" "SOURCES;TESTS;NATIVES;ENVIRONMENT;CLASSPATH" ${ARGN})
    if(NOT J_TIMEOUT)
        set(J_TIMEOUT 120)
    endif()
    set(out ${CMAKE_BINARY_DIR}/java/${dir})
    set(classes ${out}/classes)
    set(headers ${out}/include)
    set(stamp ${out}/javac.stamp)
    list(TRANSFORM J_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/test/java/ OUTPUT_VARIABLE srcs)
    file(MAKE_DIRECTORY ${classes} ${headers})
    set(javac_cp "")
    set(run_cp ${classes})
    if(J_CLASSPATH)
        string(JOIN ":" jars ${J_CLASSPATH})
        # The system jars' manifests name jars a machine may not have.
        set(javac_cp -Xlint:-path -cp ${jars})
        set(run_cp "${classes}:${jars}")
    endif()
    set(${dir}_JAVA_CLASSPATH ${run_cp} PARENT_SCOPE)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${PYX_JAVAC} --release 17 -Xlint:all -Werror -encoding UTF-8 ${javac_cp}
                -d ${classes} -h ${headers} ${srcs}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${srcs}
        COMMENT "javac ${dir} test classes"
        VERBATIM)
    add_custom_target(${dir}_java ALL DEPENDS ${stamp})
    foreach(native ${J_NATIVES})
        add_dependencies(${native} ${dir}_java)
        target_include_directories(${native} PRIVATE ${headers})
    endforeach()
    if(PYX_FUZZ)
        return()
    endif()
    set(env ${J_ENVIRONMENT} "PYX_TEST_BIN_DIR=${PYX_BIN_DIR}"
            "PYX_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}")
    if(PYX_SANITIZE)
        # The JVM catches SIGSEGV itself, and its own allocations are not ours to check.
        list(APPEND env "LD_PRELOAD=${PYX_ASAN_RUNTIME} ${PYX_ASAN_CXX_RUNTIME}"
             "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0")
    endif()
    foreach(cls ${J_TESTS})
        string(REGEX REPLACE ".*\\." "" simple ${cls})
        add_test(NAME ${dir}.java.${simple}
            COMMAND ${CMAKE_SOURCE_DIR}/cmake/sandboxed ${PYX_JAVA} -Xcheck:jni -cp ${run_cp} -Djava.library.path=${PYX_BIN_DIR} ${cls})
        set_tests_properties(${dir}.java.${simple} PROPERTIES TIMEOUT ${J_TIMEOUT}
                             ENVIRONMENT "${env}")
    endforeach()
endfunction()

# pyx_hostroad_tests(<dir> <pkg.Class> <source under test/java> DEPENDS target ...)
# The servlet road through a harness: the component's Java class over the host
# road driver and the link's Java test engine, registered as <dir>.java.<Class>;
# DEPENDS names the harness and its adapter.
function(pyx_hostroad_tests dir cls source)
    cmake_parse_arguments(R "" "" "DEPENDS" ${ARGN})
    file(RELATIVE_PATH link ${CMAKE_CURRENT_SOURCE_DIR}/test/java
         ${CMAKE_SOURCE_DIR}/plugins/link/test/java)
    file(RELATIVE_PATH kit ${CMAKE_CURRENT_SOURCE_DIR}/test/java
         ${CMAKE_SOURCE_DIR}/hosts/hostkit/test/java)
    set(engine ${link}/com/orvo/servlet/engine/qvllistener)
    pyx_java_tests(${dir}
        SOURCES
            ${engine}/nativeEntry/ConnLibrary.java
            ${engine}/nativeEntry/NativeServerConnection.java
            ${engine}/nativeEntry/NativeServerEntry.java
            ${engine}/outofproc/NativeServerQueueImp.java
            ${engine}/outofproc/ServerQueueException.java
            ${link}/linktest/Check.java
            ${link}/linktest/EngineSide.java
            ${link}/linktest/MiniEngine.java
            ${kit}/hostroad/HostRoad.java
            ${source}
        TESTS ${cls}
        TIMEOUT 300)
    if(NOT PYX_FUZZ)
        add_dependencies(${dir}_java ${R_DEPENDS} routercore linkclient linkhostjni connjni)
    endif()
endfunction()
