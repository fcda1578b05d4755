# The windows' texts in other languages: Qt Linguist's catalogues
# (translations/quorvel_<language>.ts), compiled into the GUI library's
# resources under :/i18n. A new language is one more .ts file in this list
# (and its code in config/Language.h).
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
set(QUORVEL_TS_FILES ${CMAKE_SOURCE_DIR}/translations/quorvel_fr.ts)
# No line numbers in the catalogues: moving code changes nothing in them.
set(QUORVEL_LUPDATE_OPTIONS -locations none -no-obsolete)
qt_add_translations(quorvel_gui TS_FILES ${QUORVEL_TS_FILES}
    LUPDATE_OPTIONS ${QUORVEL_LUPDATE_OPTIONS}
    OUTPUT_TARGETS quorvel_translation_targets)
# The desktop module takes the GUI library's objects, not the library; the
# compiled catalogues' resource objects go in beside them.
foreach(translation_target ${quorvel_translation_targets})
    target_sources(quorvel_desktop PRIVATE $<TARGET_OBJECTS:${translation_target}>)
endforeach()

# The core's texts: gettext's PO files (translations/quorvel-core_<language>.po),
# compiled into the core as text (config/Catalogue.h). A new language is one
# more file here, found by its name.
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
target_sources(quorvel_core PRIVATE ${QUORVEL_EMBEDDED_CATALOGUES})

# Both kinds of catalogue are complete and current: lupdate changes nothing
# in the .ts files and lrelease finds nothing unfinished; every text the core
# wraps has a finished entry in each PO file, and no entry is left over.
if(QUORVEL_TESTS)
    get_target_property(quorvel_gui_sources quorvel_gui SOURCES)
    list(FILTER quorvel_gui_sources INCLUDE REGEX "\\.(cpp|h)$")
    add_test(NAME Translations.QtCataloguesCurrent
        COMMAND ${CMAKE_COMMAND} "-DLUPDATE=$<TARGET_FILE:Qt6::lupdate>"
            "-DLRELEASE=$<TARGET_FILE:Qt6::lrelease>" "-DTS_FILES=${QUORVEL_TS_FILES}"
            "-DSOURCES=${quorvel_gui_sources}" "-DOPTIONS=${QUORVEL_LUPDATE_OPTIONS}"
            -DWORK=${CMAKE_BINARY_DIR}/translations-check
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckTranslations.cmake)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME Translations.CoreCataloguesCurrent
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/core-catalogue.py check)
endif()
