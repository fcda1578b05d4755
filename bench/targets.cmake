# Programs the benchmarks build; each part keeps its own file.
include(${CMAKE_CURRENT_LIST_DIR}/floor.cmake)
