# Writes the manual page quorvel.1.gz from what `quorvel --help` prints, so
# the page and the usage text have one source (UsageText in app/CommandLine).
#   cmake -DPROGRAM=path/quorvel -DVERSION=x.y -DOUTPUT=path/quorvel.1.gz -P ManPage.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help exited ${status}")
endif()

# roff treats a leading dot or quote and backslashes specially.
function(quorvel_roff_escape text out)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A list splits at semicolons: keep the text's own as a mark until written.
string(REPLACE ";" "@SEMICOLON@" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
list(POP_FRONT lines usage)
string(REGEX REPLACE "^Usage: quorvel *" "" synopsis "${usage}")
quorvel_roff_escape("${synopsis}" synopsis)

# The paragraph after the usage line describes the program; the indented
# lines are the options (a name, then its text, continued further in); the
# paragraphs after them are the notes on files and exit status.
set(description "")
set(options "")
set(notes "")
set(part description)
foreach(line IN LISTS lines)
    quorvel_roff_escape("${line}" escaped)
    if(line MATCHES "^  ([^ ].*[^ ]|[^ ])   *(.*)$")
        set(part options)
        quorvel_roff_escape("${CMAKE_MATCH_1}" name)
        quorvel_roff_escape("${CMAKE_MATCH_2}" text)
        string(APPEND options ".TP\n.B ${name}\n${text}\n")
    elseif(line MATCHES "^     *(.*)$" AND part STREQUAL "options")
        quorvel_roff_escape("${CMAKE_MATCH_1}" text)
        string(APPEND options "${text}\n")
    elseif(line STREQUAL "")
        if(part STREQUAL "options")
            set(part notes)
        elseif(part STREQUAL "notes")
            string(APPEND notes ".PP\n")
        endif()
    elseif(part STREQUAL "description")
        string(APPEND description "${escaped}\n")
    else()
        set(part notes)
        string(APPEND notes "${escaped}\n")
    endif()
endforeach()

set(page ".TH QUORVEL 1 \"\" \"Quorvel ${VERSION}\" \"User Commands\"
.SH NAME
quorvel \\- publishes this machine's public IP address by FTP when it changes
.SH SYNOPSIS
.B quorvel
${synopsis}
.SH DESCRIPTION
${description}.SH OPTIONS
${options}.SH NOTES
${notes}.SH SEE ALSO
The read-me, /usr/share/doc/quorvel/Readme.txt, and the program's Help menu.
")
string(REPLACE "@SEMICOLON@" ";" page "${page}")
string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(WRITE "${plain}" "${page}")
# -n: no name or time stamp in the archive, so the page builds reproducibly.
execute_process(COMMAND gzip -n -9 -f "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${plain} failed")
endif()
