# The engine side of the link: the JNI libraries that the Java servlet engine
# loads, and their Java tests.

# connjni: the request-connection natives.
pyx_library(connjni
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/src/connjni.cpp
        ${CMAKE_CURRENT_LIST_DIR}/src/qvljni.cpp
    PRIVATE_LINK qvlcore pyx_jni)
target_include_directories(connjni_objs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)

set(_link_java_natives connjni_objs)
if(NOT PYX_FUZZ)
    # Native records for the Java tests; never part of a deliverable.
    add_library(stubfixture SHARED ${CMAKE_CURRENT_LIST_DIR}/test/stubfixture.cpp)
    target_link_libraries(stubfixture PRIVATE pyx_jni)
    target_include_directories(stubfixture PRIVATE ${CMAKE_SOURCE_DIR}/plugins/common/inc)
    list(APPEND _link_java_natives stubfixture)
endif()

pyx_java_tests(link
    SOURCES
        com/orvo/servlet/engine/qvllistener/nativeEntry/NativeServerConnection.java
        com/orvo/servlet/engine/qvllistener/nativeEntry/NativeServerEntry.java
        com/orvo/servlet/engine/qvllistener/outofproc/NativeServerQueueImp.java
        com/orvo/servlet/engine/qvllistener/outofproc/ServerQueueException.java
        linktest/Check.java
        linktest/StubFixture.java
        linktest/ConnectionTest.java
    TESTS linktest.ConnectionTest
    NATIVES ${_link_java_natives})

# Tests of the engine side's internals.
pyx_test(link
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/test/enginelisten_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/src/enginelisten.cpp
    LINK qvlcore)
if(TARGET link_test)
    target_include_directories(link_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src
                                                 ${CMAKE_SOURCE_DIR}/plugins/common/test)
endif()
