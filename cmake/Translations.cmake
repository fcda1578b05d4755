# SPDX-License-Identifier: GPL-3.0-or-later
# The texts in other languages, for the windows and for the core. A new
# language is one .ts file in QUORVEL_TS_FILES, one PO file in translations/
# (found by its name) and its code in base/Language.h.

# The core's texts: gettext's PO files (translations/quorvel-core_<language>.po),
# compiled into the core as text (base/Catalogue.h).
file(GLOB QUORVEL_CORE_CATALOGUES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/translations/quorvel-core_*.po)
set(quorvel_catalogue_languages "")
foreach(catalogue ${QUORVEL_CORE_CATALOGUES})
    get_filename_component(name ${catalogue} NAME_WE)
    string(REPLACE "quorvel-core_" "" language ${name})
    list(APPEND quorvel_catalogue_languages ${language})
endforeach()
set(QUORVEL_EMBEDDED_CATALOGUES ${CMAKE_BINARY_DIR}/generated/EmbeddedCatalogues.cpp)
add_custom_command(OUTPUT ${QUORVEL_EMBEDDED_CATALOGUES}
    COMMAND ${CMAKE_COMMAND} "-DLANGUAGES=${quorvel_catalogue_languages}"
        "-DFILES=${QUORVEL_CORE_CATALOGUES}" -DOUT=${QUORVEL_EMBEDDED_CATALOGUES}
        -P ${CMAKE_SOURCE_DIR}/cmake/EmbedCatalogues.cmake
    DEPENDS ${QUORVEL_CORE_CATALOGUES} ${CMAKE_SOURCE_DIR}/cmake/EmbedCatalogues.cmake
    COMMENT "Embedding the core's catalogues"
    VERBATIM)
target_sources(quorvel_base PRIVATE ${QUORVEL_EMBEDDED_CATALOGUES})
# The rule that makes it lives in this folder, the library in base/: a target
# of this folder runs the rule before the library is built.
add_custom_target(quorvel_core_catalogues DEPENDS ${QUORVEL_EMBEDDED_CATALOGUES})
add_dependencies(quorvel_base quorvel_core_catalogues)
if(QUORVEL_TESTS)
    # Every text the core wraps has a finished entry in each PO file, and no
    # entry is left over (scripts/core-catalogue.py update brings them up to date).
    add_test(NAME Translations.CoreCataloguesCurrent
        COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/core-catalogue.py check)
endif()

if(NOT QUORVEL_DESKTOP)
    return()
endif()
# The windows' texts: Qt Linguist's catalogues (translations/quorvel_<language>.ts),
# compiled into the GUI library's resources under :/i18n.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
set(QUORVEL_TS_FILES ${CMAKE_SOURCE_DIR}/translations/quorvel_fr.ts)
# No line numbers in the catalogues: moving code changes nothing in them.
set(QUORVEL_LUPDATE_OPTIONS -locations none -no-obsolete)
# The GUI library's sources, named from here (lupdate runs in this folder).
get_target_property(quorvel_gui_sources quorvel_gui SOURCES)
get_target_property(quorvel_gui_folder quorvel_gui SOURCE_DIR)
list(FILTER quorvel_gui_sources INCLUDE REGEX "\\.(cpp|h)$")
list(TRANSFORM quorvel_gui_sources PREPEND ${quorvel_gui_folder}/)
qt_add_translations(quorvel_gui TS_FILES ${QUORVEL_TS_FILES} SOURCES ${quorvel_gui_sources}
    LUPDATE_OPTIONS ${QUORVEL_LUPDATE_OPTIONS}
    OUTPUT_TARGETS quorvel_translation_targets)
# The desktop module takes the GUI library's objects, not the library; the
# compiled catalogues' resource objects go in beside them.
foreach(translation_target ${quorvel_translation_targets})
    target_sources(quorvel_desktop PRIVATE $<TARGET_OBJECTS:${translation_target}>)
endforeach()
if(QUORVEL_TESTS)
    # lupdate changes nothing in the .ts files and lrelease finds nothing
    # unfinished in them (`cmake --build build --target update_translations`
    # brings them up to date).
    add_test(NAME Translations.QtCataloguesCurrent
        COMMAND ${CMAKE_COMMAND} "-DLUPDATE=$<TARGET_FILE:Qt6::lupdate>"
            "-DLRELEASE=$<TARGET_FILE:Qt6::lrelease>" "-DTS_FILES=${QUORVEL_TS_FILES}"
            "-DSOURCES=${quorvel_gui_sources}" "-DOPTIONS=${QUORVEL_LUPDATE_OPTIONS}"
            -DWORK=${CMAKE_BINARY_DIR}/translations-check
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckTranslations.cmake)
endif()
