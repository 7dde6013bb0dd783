# The engine side of the link: the JNI libraries that the Java servlet engine
# loads, and their Java tests.

# connjni: the request-connection natives.
pyx_library(connjni
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/src/connjni.cpp
        ${CMAKE_CURRENT_LIST_DIR}/src/qvljni.cpp
    PRIVATE_LINK qvlcore pyx_jni
    VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/src/connjni.map)
target_include_directories(connjni_objs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)

# linkhostjni: the engine side of the link's queues.
pyx_library(linkhostjni
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/src/enginequeue.cpp
        ${CMAKE_CURRENT_LIST_DIR}/src/enginelisten.cpp
        ${CMAKE_CURRENT_LIST_DIR}/src/qvljni.cpp
    PRIVATE_LINK qvllink pyx_jni
    VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/src/linkhostjni.map)
target_include_directories(linkhostjni_objs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)

set(_link_java_natives connjni_objs linkhostjni_objs)
if(NOT PYX_FUZZ)
    # Native records for the Java tests; never part of a deliverable.
    add_library(stubfixture SHARED ${CMAKE_CURRENT_LIST_DIR}/test/stubfixture.cpp)
    target_link_libraries(stubfixture PRIVATE pyx_jni)
    target_include_directories(stubfixture PRIVATE ${CMAKE_SOURCE_DIR}/plugins/common/inc)
    list(APPEND _link_java_natives stubfixture)
endif()

pyx_java_tests(link
    SOURCES
        com/orvo/servlet/engine/qvllistener/nativeEntry/ConnLibrary.java
        com/orvo/servlet/engine/qvllistener/nativeEntry/NativeServerConnection.java
        com/orvo/servlet/engine/qvllistener/nativeEntry/NativeServerEntry.java
        com/orvo/servlet/engine/qvllistener/outofproc/NativeServerQueueImp.java
        com/orvo/servlet/engine/qvllistener/outofproc/ServerQueueException.java
        linktest/Check.java
        linktest/StubFixture.java
        linktest/ConnectionTest.java
        linktest/LinkWire.java
        linktest/EngineSide.java
        linktest/Bootstrap.java
        linktest/QueueTest.java
        linktest/MiniEngine.java
        linktest/RoadTest.java
        linktest/BenchEngine.java
        linktest/RoadDemo.java
        linktest/StallTest.java
    TESTS linktest.ConnectionTest linktest.QueueTest linktest.RoadTest linktest.StallTest
    NATIVES ${_link_java_natives})

if(TEST link.java.StallTest)
    # Silent peers are given up after 1 s instead of 30.
    set_property(TEST link.java.StallTest APPEND PROPERTY ENVIRONMENT PYX_PLATFORM_LINK_IDLE_MS=1000)
endif()

# Tests of the engine side's internals, in the component's test program.
if(TARGET link_test)
    target_sources(link_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test/enginelisten_test.cpp)
    target_link_libraries(link_test PRIVATE linkhostjni_objs)
endif()
