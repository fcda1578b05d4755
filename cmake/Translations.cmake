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
