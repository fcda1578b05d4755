# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the executable's dynamic list (ld --dynamic-list): what the modules
# take from it. Run at build time by cmake/Program.cmake, after the modules
# are linked:
#   cmake -DNM=nm -DOUT=list "-DMODULES=a.so;b.so" -P DynamicList.cmake
#
# Two kinds of names go in: every symbol a module leaves undefined without a
# version (the core's and the adapters' functions and data it uses; the
# versioned ones come from system libraries), and every weak or unique data
# object a module defines (static locals of inline functions, template
# statics, type information), which the executable must export too where it
# has its own, so that each exists once. Names the executable does not define
# change nothing. The file is rewritten only when its text changes.
set(names "")
foreach(module ${MODULES})
    execute_process(COMMAND ${NM} -D --undefined-only ${module}
        OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot list the symbols ${module} needs")
    endif()
    execute_process(COMMAND ${NM} -D --defined-only ${module}
        OUTPUT_VARIABLE defined RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot list the symbols ${module} defines")
    endif()
    string(REPLACE "\n" ";" undefined "${undefined}")
    string(REPLACE "\n" ";" defined "${defined}")
    foreach(line ${undefined})
        if(line MATCHES "^ *[Uwv] ([^ @]+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    foreach(line ${defined})
        if(line MATCHES "^[0-9a-f]+ [Vu] ([^ @]+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name ${names})
    string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
