# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a .ts file is not what lupdate makes of today's sources, or when
# lrelease finds a text in it unfinished. Runs on copies; the tree is not touched.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failed FALSE)
foreach(ts ${TS_FILES})
    get_filename_component(name ${ts} NAME)
    set(copy ${WORK}/${name})
    file(COPY_FILE ${ts} ${copy})
    execute_process(COMMAND ${LUPDATE} ${OPTIONS} ${SOURCES} -ts ${copy}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(SEND_ERROR "lupdate failed on ${name}: ${out}${err}")
        set(failed TRUE)
        continue()
    endif()
    file(READ ${ts} before)
    file(READ ${copy} after)
    if(NOT before STREQUAL after)
        execute_process(COMMAND diff -u ${ts} ${copy} OUTPUT_VARIABLE difference)
        message(SEND_ERROR "${name} is not current with the sources; run "
            "`cmake --build build --target update_translations` and translate what is new:\n"
            "${difference}")
        set(failed TRUE)
    endif()
    execute_process(COMMAND ${LRELEASE} ${copy} -qm ${WORK}/${name}.qm
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out MATCHES " 0 unfinished" OR out MATCHES "Ignored")
        message(SEND_ERROR "${name} has texts left to translate:\n${out}${err}")
        set(failed TRUE)
    endif()
endforeach()
if(NOT failed)
    message(STATUS "every catalogue is complete and current")
endif()
