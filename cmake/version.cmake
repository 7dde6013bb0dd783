# The one table of version-information values, and the function that turns it
# into the <prefix>_SCCSInfo and <prefix>_Copyright data exports of a library.

set(PYX_VERSION_COMPANY      "ORVO")
set(PYX_VERSION_TRADEMARKS   "Pyxit is a trademark of ORVO")
set(PYX_VERSION_FILE         "4.0.0.1")
set(PYX_VERSION_PRODUCT      "Pyxit")
set(PYX_VERSION_PRODUCT_VER  "4.0")
set(PYX_VERSION_PRODUCT_INFO "Pyxit security toolkit of the Halvane Application Server 3.5")
# The application server the toolkit ships with: its product token.
set(PYX_VERSION_SERVER_NAME  "Halvane Application Server")
set(PYX_VERSION_SERVER_VER   "3.5")
set(PYX_VERSION_COPYRIGHT    "Copyright (C) ORVO 1997-2026. All rights reserved.")
set(PYX_VERSION_LEVEL        "pyx400")

# Build stamp: the commit the tree was configured from, when there is one.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE _pyx_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE _pyx_git_rc)
if(NOT _pyx_git_rc EQUAL 0 OR _pyx_commit STREQUAL "")
    set(_pyx_commit "unknown")
endif()
set(PYX_VERSION_BUILD "${PYX_VERSION_LEVEL} ${_pyx_commit}")

# One "@(#)Field:" line with the value starting at character 23.
function(_pyx_version_line out field value)
    set(head "@(#)${field}:")
    string(LENGTH "${head}" len)
    while(len LESS 22)
        string(APPEND head " ")
        math(EXPR len "${len} + 1")
    endwhile()
    set(${out} "${${out}}    \"${head}${value}\\n\"\n" PARENT_SCOPE)
endfunction()

# pyx_version_block(<target> PREFIX <prefix> DESCRIPTION <text> FILENAME <file>)
# Adds the generated data exports to <target>_objs (or <target> when it has no
# OBJECT library, as for programs).
function(pyx_version_block target)
    cmake_parse_arguments(V "" "PREFIX;DESCRIPTION;FILENAME" "" ${ARGN})
    set(lines "")
    _pyx_version_line(lines "CompanyName" "${PYX_VERSION_COMPANY}")
    _pyx_version_line(lines "LegalTrademarks" "${PYX_VERSION_TRADEMARKS}")
    _pyx_version_line(lines "FileDescription" "${V_DESCRIPTION}")
    _pyx_version_line(lines "FileVersion" "${PYX_VERSION_FILE}")
    _pyx_version_line(lines "InternalName" "${target}")
    _pyx_version_line(lines "LegalCopyright" "${PYX_VERSION_COPYRIGHT}")
    _pyx_version_line(lines "OriginalFilename" "${V_FILENAME}")
    _pyx_version_line(lines "ProductName" "${PYX_VERSION_PRODUCT}")
    _pyx_version_line(lines "ProductVersion" "${PYX_VERSION_PRODUCT_VER}")
    _pyx_version_line(lines "ProductInfo" "${PYX_VERSION_PRODUCT_INFO}")
    _pyx_version_line(lines "SourceLevels" "${PYX_VERSION_BUILD}")
    set(PYX_VERSION_PREFIX ${V_PREFIX})
    set(PYX_VERSION_LINES "${lines}")
    set(gen ${CMAKE_CURRENT_BINARY_DIR}/${V_PREFIX}_version.cpp)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version_block.cpp.in ${gen} @ONLY)
    if(TARGET ${target}_objs)
        target_sources(${target}_objs PRIVATE ${gen})
    else()
        target_sources(${target} PRIVATE ${gen})
    endif()
endfunction()
