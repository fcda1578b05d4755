# The program: one executable that links no Qt library, and two modules it
# loads from files (app/ModuleLoader.h):
#
#   quorvel_service  the service's front end, app/service/Service.cpp
#   quorvel_desktop  the desktop front end, app/desktop/DesktopMain.cpp with
#                    the GUI library (Qt Widgets and Gui)
#
# --help, --version, --once and --check run on the core alone; --headless
# loads the service module, the desktop its own. The executable holds the
# core and the platform adapters (plain C++, sd-bus), linked whole and
# exported: the modules take them from it, so every global exists once. The
# program directory rule follows the executable; a copy of it takes the folder
# quorvel-modules along (or finds the installed modules from an installed bin/).

# The modules' objects are position independent; the tests link the same
# libraries statically.
set_target_properties(quorvel_platform quorvel_gui PROPERTIES POSITION_INDEPENDENT_CODE ON)

find_package(Threads REQUIRED)
# Beside the executable in the build tree and a portable copy; installed, under
# ${libdir}/quorvel (cmake/Install.cmake), found from the installed bin/.
include(GNUInstallDirs)
set(QUORVEL_MODULE_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quorvel-modules)
file(RELATIVE_PATH QUORVEL_INSTALLED_MODULES ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_LIBDIR}/quorvel)

# The stamp every module carries and the loader checks: the version and the
# headers the modules were built against, so a module of another build is
# refused with a message rather than crashing.
file(GLOB_RECURSE QUORVEL_STAMPED_HEADERS ${CMAKE_SOURCE_DIR}/app/*.h ${CMAKE_SOURCE_DIR}/config/*.h
    ${CMAKE_SOURCE_DIR}/net/*.h ${CMAKE_SOURCE_DIR}/ui/*.h ${CMAKE_SOURCE_DIR}/platform/*.h)
list(SORT QUORVEL_STAMPED_HEADERS)
set(QUORVEL_HEADER_TEXT "")
foreach(header ${QUORVEL_STAMPED_HEADERS})
    file(SHA256 ${header} digest)
    string(APPEND QUORVEL_HEADER_TEXT "${digest}")
endforeach()
string(SHA256 QUORVEL_HEADER_DIGEST "${QUORVEL_HEADER_TEXT}")
string(SUBSTRING ${QUORVEL_HEADER_DIGEST} 0 16 QUORVEL_HEADER_DIGEST)
set(QUORVEL_MODULE_STAMP "${PROJECT_VERSION}+${QUORVEL_HEADER_DIGEST}")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/app/ModuleLoader.cpp TARGET_DIRECTORY quorvel_core
    APPEND PROPERTY COMPILE_DEFINITIONS QUORVEL_MODULE_STAMP="${QUORVEL_MODULE_STAMP}"
    QUORVEL_INSTALLED_MODULES="${QUORVEL_INSTALLED_MODULES}")

add_library(quorvel_service MODULE ${CMAKE_SOURCE_DIR}/app/service/Service.cpp)
target_include_directories(quorvel_service PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvel_service PRIVATE Qt6::Core PkgConfig::LIBSYSTEMD)

add_library(quorvel_desktop MODULE ${CMAKE_SOURCE_DIR}/app/desktop/DesktopMain.cpp
    $<TARGET_OBJECTS:quorvel_gui>)
target_include_directories(quorvel_desktop PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvel_desktop PRIVATE Qt6::Widgets PkgConfig::LIBSYSTEMD)
if(QUORVEL_XCB_INCLUDE_DIR AND QUORVEL_XCB_LIBRARY)
    target_link_libraries(quorvel_desktop PRIVATE ${QUORVEL_XCB_LIBRARY})
endif()
set_target_properties(quorvel_service quorvel_desktop PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUORVEL_MODULE_DIR} PREFIX "")
target_compile_definitions(quorvel_service PRIVATE QUORVEL_MODULE_STAMP="${QUORVEL_MODULE_STAMP}")
target_compile_definitions(quorvel_desktop PRIVATE QUORVEL_MODULE_STAMP="${QUORVEL_MODULE_STAMP}")

# The keyring's calls on libsecret and GLib, loaded at the first keyring call
# (net/Keyring.h): a process that keeps its password in the file maps none of it.
add_library(quorvel_keyring MODULE ${CMAKE_SOURCE_DIR}/app/keyring/KeyringModule.cpp
    ${CMAKE_SOURCE_DIR}/net/secret/SecretService.cpp)
target_include_directories(quorvel_keyring PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvel_keyring PRIVATE PkgConfig::LIBSECRET)
set_target_properties(quorvel_keyring PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUORVEL_MODULE_DIR} PREFIX "")
target_compile_definitions(quorvel_keyring PRIVATE QUORVEL_MODULE_STAMP="${QUORVEL_MODULE_STAMP}")

# The executable's half of the desktop (its start, before the module) and the
# system's ports, which the modules take from it.
add_executable(quorvel ${CMAKE_SOURCE_DIR}/app/main.cpp
    ${CMAKE_SOURCE_DIR}/app/desktop/DesktopStart.cpp ${CMAKE_SOURCE_DIR}/app/service/SystemPorts.cpp)
# Building the program builds what it loads.
add_dependencies(quorvel quorvel_service quorvel_desktop quorvel_keyring)
# Every object of the core and of the platform adapters is in the executable
# and exported, for the modules: the desktop's start claims the directory,
# joins the system bus and checks before its module is loaded.
target_link_libraries(quorvel PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:quorvel_core> $<TARGET_FILE:quorvel_platform>
    -Wl,--no-whole-archive quorvel_platform quorvel_core ${CMAKE_DL_LIBS} Threads::Threads)
set_target_properties(quorvel PROPERTIES ENABLE_EXPORTS ON)

