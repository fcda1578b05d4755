# The program: one executable that links no Qt library, and the modules it
# loads from files (app/ModuleLoader.h):
#
#   quorvel          the core, the platform adapters (plain C++, sd-bus) and
#                    the service's front end (app/service/Service.cpp): the
#                    service, --once and --check run on it alone
#   quorvel_desktop  the desktop front end, app/desktop/DesktopMain.cpp with
#                    the GUI library (Qt Widgets and Gui)
#   quorvel_keyring  libsecret's calls, loaded at the first keyring call
#
# The modules take the core and the adapters from the executable (linked
# whole; it exports what the modules use), so every global exists once. The program directory
# rule follows the executable; a copy of it takes the folder quorvel-modules
# along (or finds the installed modules from an installed bin/).

# The desktop module's objects are position independent; the tests link the
# same library statically.
set_target_properties(quorvel_gui PROPERTIES POSITION_INDEPENDENT_CODE ON)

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
    ${CMAKE_SOURCE_DIR}/net/*.h ${CMAKE_SOURCE_DIR}/ui/*.h ${CMAKE_SOURCE_DIR}/platform/*.h
    ${CMAKE_SOURCE_DIR}/ports/*.h)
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

add_library(quorvel_desktop MODULE ${CMAKE_SOURCE_DIR}/app/desktop/DesktopMain.cpp
    $<TARGET_OBJECTS:quorvel_gui>)
target_include_directories(quorvel_desktop PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvel_desktop PRIVATE Qt6::Widgets)
if(QUORVEL_XCB_INCLUDE_DIR AND QUORVEL_XCB_LIBRARY)
    target_link_libraries(quorvel_desktop PRIVATE ${QUORVEL_XCB_LIBRARY})
endif()
set_target_properties(quorvel_desktop PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUORVEL_MODULE_DIR} PREFIX "")
target_compile_definitions(quorvel_desktop PRIVATE QUORVEL_MODULE_STAMP="${QUORVEL_MODULE_STAMP}")
# A module's calls to its own functions bind inside it, not through the PLT;
# its data still binds to the executable's copy where there is one.
target_link_options(quorvel_desktop PRIVATE -Wl,-Bsymbolic-functions)

# The keyring's calls on libsecret and GLib, loaded at the first keyring call
# (net/Keyring.h): a process that keeps its password in the file maps none of it.
add_library(quorvel_keyring MODULE ${CMAKE_SOURCE_DIR}/app/keyring/KeyringModule.cpp
    ${CMAKE_SOURCE_DIR}/net/secret/SecretService.cpp)
target_include_directories(quorvel_keyring PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvel_keyring PRIVATE PkgConfig::LIBSECRET)
set_target_properties(quorvel_keyring PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUORVEL_MODULE_DIR} PREFIX "")
target_compile_definitions(quorvel_keyring PRIVATE QUORVEL_MODULE_STAMP="${QUORVEL_MODULE_STAMP}")
target_link_options(quorvel_keyring PRIVATE -Wl,-Bsymbolic-functions)

# What the executable exports: only what the modules take from it
# (cmake/DynamicList.cmake), made from the modules themselves at every build
# that changes one, so a new use is never left out (a module bound lazily
# would otherwise fail at that call, not at its load).
set(QUORVEL_DYNAMIC_LIST ${CMAKE_CURRENT_BINARY_DIR}/quorvel.dynamic-list)
add_custom_command(OUTPUT ${QUORVEL_DYNAMIC_LIST}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${QUORVEL_DYNAMIC_LIST}
        "-DMODULES=$<TARGET_FILE:quorvel_desktop>;$<TARGET_FILE:quorvel_keyring>"
        -P ${CMAKE_SOURCE_DIR}/cmake/DynamicList.cmake
    DEPENDS quorvel_desktop quorvel_keyring ${CMAKE_SOURCE_DIR}/cmake/DynamicList.cmake
    COMMENT "Listing what the modules take from the executable"
    VERBATIM)
add_custom_target(quorvel_dynamic_list DEPENDS ${QUORVEL_DYNAMIC_LIST})

# With the desktop's start (app/desktop/DesktopStart.cpp): it claims the
# directory, joins the system bus and checks before its module is loaded.
add_executable(quorvel ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/app/service/Service.cpp
    ${CMAKE_SOURCE_DIR}/app/service/SystemPorts.cpp
    ${CMAKE_SOURCE_DIR}/app/desktop/DesktopStart.cpp)
# Building the program builds what it loads.
add_dependencies(quorvel quorvel_desktop quorvel_keyring quorvel_dynamic_list)
# Every object of the core and the adapters is in the executable; it exports
# what the modules use of them.
target_link_libraries(quorvel PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:quorvel_platform> $<TARGET_FILE:quorvel_core>
    -Wl,--no-whole-archive quorvel_platform quorvel_core ${CMAKE_DL_LIBS} Threads::Threads)
target_link_options(quorvel PRIVATE -Wl,--dynamic-list=${QUORVEL_DYNAMIC_LIST})
set_target_properties(quorvel PROPERTIES LINK_DEPENDS ${QUORVEL_DYNAMIC_LIST})

