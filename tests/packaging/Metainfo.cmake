# The installed software-centre metadata validates as a tree (file named after its component id,
# the desktop entry it launches installed beside it), its newest release is the project's
# version, and each screenshot it lists is one of the pictures in docs/.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
require_tool(APPSTREAMCLI appstreamcli)

install_tree("${WORK}/prefix" installed)
list(FILTER installed INCLUDE REGEX "^share/metainfo/.*\\.metainfo\\.xml$")
if(NOT installed)
    message(FATAL_ERROR "no metainfo file installed under share/metainfo")
endif()

# --strict fails on infos and warnings too. The id lies under the reserved .example domain,
# which the validator does not know as a top-level domain.
execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net --strict --explain
                        --override=cid-maybe-not-rdns=pedantic "${WORK}/prefix"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate-tree failed:\n${out}")
endif()

foreach(metainfo ${installed})
    file(READ "${WORK}/prefix/${metainfo}" xml)
    # Releases are listed newest first.
    if(NOT xml MATCHES "<release [^>]*version=\"([^\"]*)\"")
        message(FATAL_ERROR "${metainfo} lists no release")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
        message(FATAL_ERROR "${metainfo}: newest release ${CMAKE_MATCH_1}, project ${VERSION}")
    endif()
    string(REGEX MATCHALL "<image[^>]*>[^<]*</image>" images "${xml}")
    if(NOT images)
        message(FATAL_ERROR "${metainfo} lists no screenshot")
    endif()
    foreach(image ${images})
        string(REGEX REPLACE "^.*/([^/<]*)</image>$" "\\1" picture "${image}")
        if(NOT EXISTS "${SOURCE_DIR}/docs/${picture}")
            message(FATAL_ERROR "${metainfo}: screenshot ${picture} is not in docs/")
        endif()
    endforeach()
endforeach()
file(REMOVE_RECURSE "${WORK}")
