# The floors the whole-program benchmarks compare with: the bare Qt tray
# program, the same with libcurl loaded and initialised, and libcurl alone.
function(quorvel_floor name source)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/floor/${source})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
quorvel_floor(quorvel_floor floor.cpp Qt6::Widgets)
quorvel_floor(quorvel_floor_qt_curl floor.cpp Qt6::Widgets CURL::libcurl)
target_compile_definitions(quorvel_floor_qt_curl PRIVATE QUORVEL_FLOOR_CURL=1)
quorvel_floor(quorvel_floor_curl curl_floor.cpp CURL::libcurl)
