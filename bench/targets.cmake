# SPDX-License-Identifier: GPL-3.0-or-later
# --- net: loopback timings of the fetch and the upload -----------------------
# Needs the test servers' helpers, so only with the test suite.
if(TARGET quorvel_test_support)
    add_executable(net_bench ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp)
    target_link_libraries(net_bench PRIVATE quorvel_core quorvel_test_support)
    set_target_properties(net_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# --- the floors the whole-program benchmarks compare with (bench/floor/) -----
include(${CMAKE_CURRENT_LIST_DIR}/floor.cmake)

# --- the exit's save on a large settings file (bench/settings/) --------------
add_executable(settings_exit ${CMAKE_CURRENT_LIST_DIR}/settings/settings_exit.cpp)
target_link_libraries(settings_exit PRIVATE quorvel_core)
set_target_properties(settings_exit PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
