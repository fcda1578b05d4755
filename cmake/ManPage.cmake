# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the manual page quorvel.1.gz from what `quorvel --help` prints, so
# the page and the usage text have one source (UsageText in app/CommandLine).
#   cmake -DPROGRAM=path/quorvel -DVERSION=x.y -DCHANGELOG=path/changelog
#         -DOUTPUT=path/quorvel.1.gz [-DLANGUAGE=fr] -P ManPage.cmake
# LANGUAGE: the page in that language, from the program's usage in it, under
# section names in it too; without it the English page.
# The page's date is that of the changelog's newest entry (this version's), so
# the page builds the same on every day.
cmake_minimum_required(VERSION 3.25)
# The English page, whatever language the one who builds it speaks; another
# language chosen by LANGUAGE alone, which the plain C locale would ignore.
if(NOT DEFINED LANGUAGE OR LANGUAGE STREQUAL "")
    set(LANGUAGE en)
endif()
if(LANGUAGE STREQUAL "en")
    set(locale LC_ALL=C)
else()
    set(locale LC_ALL=C.UTF-8)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${locale} LANGUAGE=${LANGUAGE} ${PROGRAM} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE status)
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

# A list splits at semicolons, but not inside square brackets, which the
# usage's option list opens on one line and closes on the next: keep the
# text's own semicolons and brackets as marks until written.
string(REPLACE ";" "@SEMICOLON@" help "${help}")
string(REPLACE "[" "@LBRACKET@" help "${help}")
string(REPLACE "]" "@RBRACKET@" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
# The usage line and its indented continuations make one synopsis, which the
# page fills to its own width.
list(POP_FRONT lines usage)
# "Usage: quorvel …", "Usage : quorvel …" in French.
string(REGEX REPLACE "^[^:]*: quorvel *" "" synopsis "${usage}")
list(GET lines 0 next)
while(next MATCHES "^  +(.*)$")
    string(APPEND synopsis " ${CMAKE_MATCH_1}")
    list(POP_FRONT lines)
    list(GET lines 0 next)
endwhile()
quorvel_roff_escape("${synopsis}" synopsis)

# "Thu, 24 Dec 2026 12:00:00 +0000" on the newest entry's trailer line.
file(STRINGS "${CHANGELOG}" trailers REGEX "^ -- .*>  " LIMIT_COUNT 1)
if(NOT trailers MATCHES ">  [A-Za-z]+, ([0-9]+) ([A-Za-z]+) ([0-9]+) ")
    message(FATAL_ERROR "no dated entry in ${CHANGELOG}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND month_names "${CMAKE_MATCH_2}" month)
if(month LESS 0)
    message(FATAL_ERROR "no month in '${trailers}' of ${CHANGELOG}")
endif()
math(EXPR month "${month} + 1")
if(month LESS 10)
    set(month "0${month}")
endif()
if(day LESS 10)
    set(day "0${day}")
endif()
set(date "${year}-${month}-${day}")

# The paragraph after the usage line describes the program; the indented
# lines are the options (a name, then its text, continued further in); the
# paragraphs after them are the notes on files and exit status.
set(description "")
set(options "")
set(notes "")
set(part description)
foreach(line IN LISTS lines)
    quorvel_roff_escape("${line}" escaped)
    # What stands for no option, "(no option)", may be followed by one space
    # only where a translation needs the room.
    set(entry FALSE)
    if(line MATCHES "^  (\\([^)]*\\)) +(.*)$")
        set(entry TRUE)
    elseif(line MATCHES "^  ([^ ].*[^ ]|[^ ])   *(.*)$")
        set(entry TRUE)
    endif()
    if(entry)
        set(part options)
        quorvel_roff_escape("${CMAKE_MATCH_1}" name)
        quorvel_roff_escape("${CMAKE_MATCH_2}" text)
        # An option in bold; what stands for no option at all, "(no option)",
        # in roman.
        if(name MATCHES "^\\(")
            string(APPEND options ".TP\n${name}\n${text}\n")
        else()
            string(APPEND options ".TP\n.B ${name}\n${text}\n")
        endif()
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

if(LANGUAGE STREQUAL "en")
    set(page ".TH QUORVEL 1 \"${date}\" \"Quorvel ${VERSION}\" \"User Commands\"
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
elseif(LANGUAGE STREQUAL "fr")
    set(page ".TH QUORVEL 1 \"${date}\" \"Quorvel ${VERSION}\" \"Commandes utilisateur\"
.SH NOM
quorvel \\- publie par FTP l’adresse IP publique de cette machine quand elle change
.SH SYNOPSIS
.B quorvel
${synopsis}
.SH DESCRIPTION
${description}.SH OPTIONS
${options}.SH REMARQUES
${notes}.SH VOIR AUSSI
Le mode d’emploi, /usr/share/doc/quorvel/Readme.fr.txt, et le menu Aide du programme.
")
else()
    message(FATAL_ERROR "no manual page in the language '${LANGUAGE}'")
endif()
string(REPLACE "@SEMICOLON@" ";" page "${page}")
string(REPLACE "@LBRACKET@" "[" page "${page}")
string(REPLACE "@RBRACKET@" "]" page "${page}")
string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(WRITE "${plain}" "${page}")
# -n: no name or time stamp in the archive, so the page builds reproducibly.
execute_process(COMMAND gzip -n -9 -f "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${plain} failed")
endif()
