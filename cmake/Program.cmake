# SPDX-License-Identifier: GPL-3.0-or-later
# The program: one executable that links no Qt library, and the modules it
# loads from files (app/ModuleLoader.h):
#
#   quorvel          program/: the front ends of every mode on the core
#                    (base/ to app/) and the platform adapters (plain C++,
#                    our own D-Bus client): the service, --once and --check
#                    run on it alone
#   quorvel_desktop  desktop/: the desktop front end, DesktopMain.cpp with the
#                    GUI library (Qt Widgets and Gui); QUORVEL_DESKTOP
#   quorvel_keyring  keyring/: libsecret's calls, loaded at the first keyring
#                    call; QUORVEL_KEYRING
#
# The modules take the core and the adapters from the executable (linked
# whole; it exports what the modules use), so every global exists once. The program directory
# rule follows the executable; a copy of it takes the folder quorvel-modules
# along (or finds the installed modules from an installed bin/).

# Beside the executable in the build tree and a portable copy; installed, under
# ${libdir}/quorvel (cmake/Install.cmake), found from the installed bin/.
include(GNUInstallDirs)
set(QUORVEL_MODULE_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quorvel-modules)
file(RELATIVE_PATH QUORVEL_INSTALLED_MODULES ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_LIBDIR}/quorvel)

# The stamp every module carries and the loader checks: the version and the
# headers the modules were built against, so a module of another build is
# refused with a message rather than crashing.
# Every header of the tree's floors and modules, whichever are built.
file(GLOB_RECURSE QUORVEL_STAMPED_HEADERS
    ${CMAKE_SOURCE_DIR}/base/*.h ${CMAKE_SOURCE_DIR}/ports/*.h ${CMAKE_SOURCE_DIR}/config/*.h
    ${CMAKE_SOURCE_DIR}/net/*.h ${CMAKE_SOURCE_DIR}/ui/*.h ${CMAKE_SOURCE_DIR}/app/*.h
    ${CMAKE_SOURCE_DIR}/platform/*.h ${CMAKE_SOURCE_DIR}/program/*.h
    ${CMAKE_SOURCE_DIR}/desktop/*.h ${CMAKE_SOURCE_DIR}/keyring/*.h)
list(SORT QUORVEL_STAMPED_HEADERS)
set(QUORVEL_HEADER_TEXT "")
foreach(header ${QUORVEL_STAMPED_HEADERS})
    file(SHA256 ${header} digest)
    string(APPEND QUORVEL_HEADER_TEXT "${digest}")
endforeach()
string(SHA256 QUORVEL_HEADER_DIGEST "${QUORVEL_HEADER_TEXT}")
string(SUBSTRING ${QUORVEL_HEADER_DIGEST} 0 16 QUORVEL_HEADER_DIGEST)
set(QUORVEL_MODULE_STAMP "${PROJECT_VERSION}+${QUORVEL_HEADER_DIGEST}")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/app/ModuleLoader.cpp TARGET_DIRECTORY quorvel_app
    APPEND PROPERTY COMPILE_DEFINITIONS QUORVEL_MODULE_STAMP="${QUORVEL_MODULE_STAMP}"
    QUORVEL_INSTALLED_MODULES="${QUORVEL_INSTALLED_MODULES}"
    QUORVEL_HAVE_DESKTOP=$<BOOL:${QUORVEL_DESKTOP}> QUORVEL_HAVE_KEYRING=$<BOOL:${QUORVEL_KEYRING}>)

# What every module of desktop/ and keyring/ is: a file of the module folder,
# stamped, loaded by path. A module's calls to its own functions bind inside
# it, not through the PLT; its data still binds to the executable's copy
# where there is one.
function(quorvel_module target)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QUORVEL_MODULE_DIR}
        PREFIX "")
    target_compile_definitions(${target} PRIVATE QUORVEL_MODULE_STAMP="${QUORVEL_MODULE_STAMP}")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()

# The modules this build makes (QUORVEL_DESKTOP, QUORVEL_KEYRING).
set(QUORVEL_MODULES)
if(QUORVEL_DESKTOP)
    list(APPEND QUORVEL_MODULES quorvel_desktop)
endif()
if(QUORVEL_KEYRING)
    list(APPEND QUORVEL_MODULES quorvel_keyring)
endif()

# Every object of the core and the adapters is in the executable; it exports
# what the modules use of them.
target_link_libraries(quorvel PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:quorvel_platform> $<TARGET_FILE:quorvel_app>
    $<TARGET_FILE:quorvel_ui> $<TARGET_FILE:quorvel_net> $<TARGET_FILE:quorvel_config>
    $<TARGET_FILE:quorvel_base> -Wl,--no-whole-archive quorvel_platform quorvel_core
    ${CMAKE_DL_LIBS} Threads::Threads)

# What the executable exports: only what the modules take from it
# (cmake/DynamicList.cmake), made from the modules themselves at every build
# that changes one, so a new use is never left out (a module bound lazily
# would otherwise fail at that call, not at its load). Without modules it
# exports nothing.
if(QUORVEL_MODULES)
    set(QUORVEL_DYNAMIC_LIST ${CMAKE_CURRENT_BINARY_DIR}/quorvel.dynamic-list)
    set(module_files)
    foreach(module IN LISTS QUORVEL_MODULES)
        list(APPEND module_files $<TARGET_FILE:${module}>)
    endforeach()
    add_custom_command(OUTPUT ${QUORVEL_DYNAMIC_LIST}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${QUORVEL_DYNAMIC_LIST}
            "-DMODULES=${module_files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/DynamicList.cmake
        DEPENDS ${QUORVEL_MODULES} ${CMAKE_SOURCE_DIR}/cmake/DynamicList.cmake
        COMMENT "Listing what the modules take from the executable"
        VERBATIM)
    add_custom_target(quorvel_dynamic_list DEPENDS ${QUORVEL_DYNAMIC_LIST})
    # Building the program builds what it loads.
    add_dependencies(quorvel ${QUORVEL_MODULES} quorvel_dynamic_list)
    target_link_options(quorvel PRIVATE -Wl,--dynamic-list=${QUORVEL_DYNAMIC_LIST})
    set_target_properties(quorvel PROPERTIES LINK_DEPENDS ${QUORVEL_DYNAMIC_LIST})
endif()

