# The program: one executable that maps no widget library until the desktop
# is asked for.
#
# `quorvel` links the core (and the QtCore-level adapters) only. The desktop
# front end (windows, tray: Qt Widgets) is a shared module built from the GUI
# library's objects; the executable carries it inside itself and loads it from
# an anonymous memory file when it starts the desktop (app/DesktopModule.cpp).
# So --headless, --once and --check never map libQt6Widgets or libQt6Gui, and
# the program is still one file: the program directory rule follows the
# executable, and every copy of it (a portable install, the tests, the drills)
# keeps working without a second file beside it.

# The module's objects are position independent; the tests link the same
# library statically.
set_target_properties(quorvel_gui PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The module takes the core and the platform adapters from the executable it
# is loaded into (one copy of every global), so it links Qt but neither of them.
add_library(quorvel_desktop MODULE ${CMAKE_SOURCE_DIR}/app/main.cpp $<TARGET_OBJECTS:quorvel_gui>)
target_include_directories(quorvel_desktop PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvel_desktop PRIVATE Qt6::Widgets Qt6::DBus Qt6::Network)
if(QUORVEL_XCB_INCLUDE_DIR AND QUORVEL_XCB_LIBRARY)
    target_link_libraries(quorvel_desktop PRIVATE ${QUORVEL_XCB_LIBRARY})
endif()
set_target_properties(quorvel_desktop PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/module PREFIX "")

# What the executable carries: the module without its debug information.
set(QUORVEL_DESKTOP_EMBEDDED ${CMAKE_BINARY_DIR}/module/quorvel_desktop.embedded.so)
add_custom_command(OUTPUT ${QUORVEL_DESKTOP_EMBEDDED}
    COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:quorvel_desktop> ${QUORVEL_DESKTOP_EMBEDDED}
    DEPENDS quorvel_desktop
    COMMENT "Stripping the desktop module for embedding")
add_custom_target(quorvel_desktop_embedded DEPENDS ${QUORVEL_DESKTOP_EMBEDDED})

# The executable: its entry and the front end without a window (QtCore only).
file(GLOB QUORVEL_HEADLESS_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/app/headless/*.cpp ${CMAKE_SOURCE_DIR}/app/headless/*.h)
add_executable(quorvel ${QUORVEL_HEADLESS_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/EmbeddedDesktop.cpp)
set_target_properties(quorvel PROPERTIES AUTOMOC ON)
set_source_files_properties(${CMAKE_SOURCE_DIR}/cmake/EmbeddedDesktop.cpp PROPERTIES
    OBJECT_DEPENDS ${QUORVEL_DESKTOP_EMBEDDED}
    COMPILE_DEFINITIONS QUORVEL_DESKTOP_MODULE_FILE="${QUORVEL_DESKTOP_EMBEDDED}")
add_dependencies(quorvel quorvel_desktop_embedded)
# Every object of the core and the platform adapters is in the executable and
# exported, for the module.
# (Spelt as linker flags: CMake refuses a library with and without a feature,
# and the platform library brings the core along plainly.)
target_link_libraries(quorvel PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:quorvel_platform> $<TARGET_FILE:quorvel_core>
    -Wl,--no-whole-archive quorvel_platform ${CMAKE_DL_LIBS})
set_target_properties(quorvel PROPERTIES ENABLE_EXPORTS ON)

# The package's dependencies include the module's (cmake/Install.cmake).
set(QUORVEL_DESKTOP_MODULE ${CMAKE_BINARY_DIR}/module/quorvel_desktop.so)
