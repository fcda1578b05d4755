# The bare Qt tray program the benchmarks measure Quorvel against.
add_executable(quorvel_floor ${CMAKE_CURRENT_LIST_DIR}/floor/floor.cpp)
target_link_libraries(quorvel_floor PRIVATE Qt6::Widgets)
set_target_properties(quorvel_floor PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
