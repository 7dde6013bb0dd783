# inprocjvm: the transport of queues of type JNI, a JVM in the web server's
# own process. It carries its own copy of the plug-in core.
pyx_library(inprocjvm
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/src/inprocjvm.cpp
        ${CMAKE_CURRENT_LIST_DIR}/src/qvljni.cpp
    PRIVATE_LINK qvlcore pyx_jni Threads::Threads
    INCLUDE ${CMAKE_SOURCE_DIR}/pyxbase/inc
    VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/src/inprocjvm.map)
target_include_directories(inprocjvm_objs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)

# The engine class of the tests, with the link's request natives it answers through.
set(_inproc_java_deps
    com/orvo/servlet/engine/qvllistener/nativeEntry/ConnLibrary.java
    com/orvo/servlet/engine/qvllistener/nativeEntry/NativeServerConnection.java
    com/orvo/servlet/engine/qvllistener/nativeEntry/NativeServerEntry.java
    com/orvo/servlet/engine/qvllistener/outofproc/NativeServerQueueImp.java
    com/orvo/servlet/engine/qvllistener/outofproc/ServerQueueException.java
    linktest/Bootstrap.java
    linktest/Check.java
    linktest/EngineSide.java
    linktest/MiniEngine.java
    linktest/RoadTest.java)
pyx_java_tests(inprocjvm
    SOURCES
        ${_inproc_java_deps}
        com/orvo/servlet/engine/qvllistener/serverqueue/InProcSQEventSource.java)

# The same class without nativeInit, in a class directory of its own.
set(_noinit_dir ${CMAKE_BINARY_DIR}/java/inprocjvm-noinit/classes)
set(_noinit_src
    ${CMAKE_CURRENT_LIST_DIR}/test/javanoinit/com/orvo/servlet/engine/qvllistener/serverqueue/InProcSQEventSource.java)
add_custom_command(OUTPUT ${_noinit_dir}/javac.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_noinit_dir}
    COMMAND ${PYX_JAVAC} --release 17 -Xlint:all -Werror -encoding UTF-8 -d ${_noinit_dir}
            ${_noinit_src}
    COMMAND ${CMAKE_COMMAND} -E touch ${_noinit_dir}/javac.stamp
    DEPENDS ${_noinit_src}
    COMMENT "javac the engine class without nativeInit"
    VERBATIM)
add_custom_target(inprocjvm_noinit_java ALL DEPENDS ${_noinit_dir}/javac.stamp)

if(PYX_SANITIZE)
    # The JVM catches SIGSEGV itself, and its own allocations are not ours to check.
    set(_inproc_env "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0")
elseif(CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
    set(_inproc_env "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/test/inprocjvm.tsan")
endif()
# The JVM checks every JNI call of the transport and of the natives.
list(APPEND _inproc_env "JAVA_TOOL_OPTIONS=-Xcheck:jni")
# Each case runs in a process of its own: one JVM per process, never destroyed.
pyx_test(inprocjvm
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/test/inprocjvm_main.cpp
        ${CMAKE_CURRENT_LIST_DIR}/test/inprocjvm_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/test/inprocjvm_road_test.cpp
    LINK inprocjvm_objs qvlcore pyx_jni httpcoreharness Threads::Threads
    OWN_MAIN
    TIMEOUT 300
    ENVIRONMENT ${_inproc_env})
if(TARGET inprocjvm_test)
    target_include_directories(inprocjvm_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src
                                                      ${CMAKE_CURRENT_LIST_DIR}/test
                                                      ${CMAKE_SOURCE_DIR}/plugins/common/test)
    target_compile_definitions(inprocjvm_test PRIVATE
        "INPROC_JAVA_HOME=\"${PYX_JAVA_HOME}\""
        "INPROC_CLASSES=\"${CMAKE_BINARY_DIR}/java/inprocjvm/classes\""
        "INPROC_NOINIT_CLASSES=\"${_noinit_dir}\"")
    add_dependencies(inprocjvm_test inprocjvm inprocjvm_java inprocjvm_noinit_java connjni
                     noexport apache mod_orvo_enginelink routercore)
endif()
