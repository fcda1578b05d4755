# SPDX-License-Identifier: GPL-3.0-or-later
# The event-loop stall probe of bench/stall.py; it speaks X11 through xcb.
find_path(QUORVEL_BENCH_XCB_INCLUDE xcb/xcb.h)
find_library(QUORVEL_BENCH_XCB_LIBRARY xcb)
if(QUORVEL_BENCH_XCB_INCLUDE AND QUORVEL_BENCH_XCB_LIBRARY)
    add_executable(stall_probe ${CMAKE_CURRENT_LIST_DIR}/stall_probe.cpp)
    target_include_directories(stall_probe PRIVATE ${QUORVEL_BENCH_XCB_INCLUDE})
    target_link_libraries(stall_probe PRIVATE ${QUORVEL_BENCH_XCB_LIBRARY})
    set_target_properties(stall_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
