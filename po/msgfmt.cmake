# SPDX-License-Identifier: Apache-2.0
# Compiles one catalog with msgfmt --check, run with -P (MSGFMT, PO, MO): a warning fails it as
# an error does, so that a catalog with a broken format string or header never ships.
cmake_minimum_required(VERSION 3.19)
get_filename_component(dir ${MO} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${MSGFMT} --check --output-file=${MO} ${PO} RESULT_VARIABLE rc ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE ${MO})
  message(FATAL_ERROR "msgfmt ${PO}:\n${warnings}")
endif()
