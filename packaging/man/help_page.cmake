# SPDX-License-Identifier: Apache-2.0
# One manual page from what `sdtcard COMMAND... --help` prints, by help2man; run with -P.
#   SDTCARD   the built tool          COMMAND  the words after it ("icc/read"; empty: the tool)
#   EMULATOR  what runs it (a cross build's emulator; empty: nothing)
#   HELP2MAN  help2man                VERSION  the project's version
#   NAME      the page's one-line summary; empty: from the command's --help
#   INCLUDES  the .h2m files with the sections --help does not carry, separated by ":"
#   OUTPUT    the page, written gzipped as OUTPUT.gz
#   LOCALE    the locale whose language the page is in (zh_CN.UTF-8); empty: English
#   NAME_HEADING  the NAME section's heading in that language ("名称"), for a page not in English:
#             help2man takes --name as bytes, not as text in the locale's encoding, so the name
#             goes in through an include file instead
#   PERL      perl, which joins the lines of a page not in English that the help broke between
#             two Chinese characters: troff would read the line break as a space
# help2man runs a program with --help alone: a command is given to it as a script named
# sdtcard-COMMAND that runs the tool with the command's words.
cmake_minimum_required(VERSION 3.19)
string(REPLACE "/" "-" page "sdtcard/${COMMAND}")
string(REGEX REPLACE "-$" "" page "${page}")
get_filename_component(dir ${OUTPUT} DIRECTORY)
set(program ${dir}/programs/${page})
string(REPLACE "/" " " words "${COMMAND}")
file(WRITE ${program} "#!/bin/sh\nexec ${EMULATOR} \"${SDTCARD}\" ${words} \"$@\"\n")
file(CHMOD ${program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
# The tool speaks the page's language whatever the builder's settings, as help2man runs it.
unset(ENV{LANGUAGE})
set(locale_option "")
if(LOCALE STREQUAL "")
  set(ENV{LC_ALL} C)
else()
  set(ENV{LC_ALL} ${LOCALE})
  set(locale_option --locale=${LOCALE})
endif()
if(NAME STREQUAL "")
  execute_process(COMMAND ${program} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${page} --help failed (${rc})")
  endif()
  # The description above the usage line ("Usage: sdtcard ...", in any language), up to its
  # first semicolon, on one line.
  string(FIND "${help}" ": sdtcard" usage)
  string(SUBSTRING "${help}" 0 ${usage} NAME)
  string(FIND "${NAME}" "\n" end REVERSE)
  string(SUBSTRING "${help}" 0 ${end} NAME)
  string(REGEX REPLACE "[ \n]+" " " NAME "${NAME}")
  string(REGEX REPLACE "(;|；).*" "" NAME "${NAME}")
endif()
set(includes "")
set(name_option "--name=${NAME}")
if(NOT NAME_HEADING STREQUAL "")
  file(WRITE ${program}.name.h2m "[=${NAME_HEADING}]\n${page} \\- ${NAME}\n")
  set(name_option --include=${program}.name.h2m)
endif()
string(REPLACE ":" ";" INCLUDES "${INCLUDES}")
foreach(include ${INCLUDES})
  list(APPEND includes --include=${include})
endforeach()
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr ${locale_option} --version-string=${VERSION} "${name_option}"
  ${includes} --output=${OUTPUT} ${program} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man ${page} failed (${rc})")
endif()
if(NOT LOCALE STREQUAL "")
  set(wide "\\p{Han}\\p{InCJKSymbolsAndPunctuation}\\p{InHalfwidthAndFullwidthForms}")
  execute_process(COMMAND ${PERL} -CSD -0pi -e "s/([${wide}])\\n(?=[${wide}])/\$1/g" ${OUTPUT} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "joining the Chinese lines of ${OUTPUT} failed")
  endif()
endif()
execute_process(COMMAND gzip -9nf ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${OUTPUT} failed")
endif()
