# SPDX-License-Identifier: GPL-3.0-or-later
# The floors the whole-program benchmarks compare with (bench/floor/): the
# tray-only Qt program that does the job with libcurl, for the desktop, and
# the same job in plain C++ with libcurl, for the modes without a window.
function(quorvel_floor name source)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/floor/${source})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
quorvel_floor(quorvel_floor_tray tray_floor.cpp Qt6::Widgets CURL::libcurl)
quorvel_floor(quorvel_floor_curl curl_floor.cpp CURL::libcurl)
