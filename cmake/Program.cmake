# The program: one executable that links no Qt library, and two modules it
# carries inside itself (app/EmbeddedModules.h):
#
#   quorvel_service  the platform adapters (QtCore, QtDBus, QtNetwork) and the
#                    service's front end, app/headless/Headless.cpp
#   quorvel_desktop  the desktop front end, app/main.cpp with the GUI library
#                    (Qt Widgets and Gui)
#
# --help, --version, --once and --check run on the core alone; --headless
# loads the service module; the desktop loads both. The modules take the core
# from the executable (linked whole and exported) and the desktop takes the
# adapters from the service module, so every global exists once. The program
# is still one file: the program directory rule follows the executable, and
# every copy of it (a portable install, the tests, the drills) keeps working.

# The modules' objects are position independent; the tests link the same
# libraries statically.
set_target_properties(quorvel_platform quorvel_gui PROPERTIES POSITION_INDEPENDENT_CODE ON)

find_package(Threads REQUIRED)
set(QUORVEL_MODULE_DIR ${CMAKE_BINARY_DIR}/module)

add_library(quorvel_service MODULE
    ${CMAKE_SOURCE_DIR}/app/headless/Headless.cpp $<TARGET_OBJECTS:quorvel_platform>)
target_include_directories(quorvel_service PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvel_service PRIVATE Qt6::Core Qt6::DBus Qt6::Network)

add_library(quorvel_desktop MODULE ${CMAKE_SOURCE_DIR}/app/main.cpp $<TARGET_OBJECTS:quorvel_gui>)
target_include_directories(quorvel_desktop PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvel_desktop PRIVATE Qt6::Widgets Qt6::DBus Qt6::Network)
if(QUORVEL_XCB_INCLUDE_DIR AND QUORVEL_XCB_LIBRARY)
    target_link_libraries(quorvel_desktop PRIVATE ${QUORVEL_XCB_LIBRARY})
endif()
set_target_properties(quorvel_service quorvel_desktop PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUORVEL_MODULE_DIR} PREFIX "")

# What the executable carries: the modules without their debug information.
set(QUORVEL_EMBEDDED)
foreach(module quorvel_service quorvel_desktop)
    set(stripped ${QUORVEL_MODULE_DIR}/${module}.embedded.so)
    add_custom_command(OUTPUT ${stripped}
        COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${module}> ${stripped}
        DEPENDS ${module}
        COMMENT "Stripping ${module} for embedding")
    list(APPEND QUORVEL_EMBEDDED ${stripped})
endforeach()
add_custom_target(quorvel_modules_embedded DEPENDS ${QUORVEL_EMBEDDED})

add_executable(quorvel ${CMAKE_SOURCE_DIR}/app/headless/ProgramMain.cpp
    ${CMAKE_SOURCE_DIR}/cmake/EmbeddedModules.cpp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/cmake/EmbeddedModules.cpp PROPERTIES
    OBJECT_DEPENDS "${QUORVEL_EMBEDDED}"
    COMPILE_DEFINITIONS
    "QUORVEL_SERVICE_MODULE_FILE=\"${QUORVEL_MODULE_DIR}/quorvel_service.embedded.so\";QUORVEL_DESKTOP_MODULE_FILE=\"${QUORVEL_MODULE_DIR}/quorvel_desktop.embedded.so\"")
add_dependencies(quorvel quorvel_modules_embedded)
# Every object of the core is in the executable and exported, for the modules.
target_link_libraries(quorvel PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:quorvel_core> -Wl,--no-whole-archive
    quorvel_core ${CMAKE_DL_LIBS} Threads::Threads)
set_target_properties(quorvel PROPERTIES ENABLE_EXPORTS ON)

# The package's dependencies include the modules' (cmake/Install.cmake).
set(QUORVEL_PACKAGED_MODULES
    ${QUORVEL_MODULE_DIR}/quorvel_service.so ${QUORVEL_MODULE_DIR}/quorvel_desktop.so)
