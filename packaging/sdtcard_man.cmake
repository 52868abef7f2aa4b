# The manual page is made from what the built tool prints for --help, so the two never
# disagree; sdtcard.h2m adds the sections a --help text does not carry.
find_program(HELP2MAN help2man REQUIRED)
set(ZZ_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/sdtcard.1)
# help2man runs the tool, named as the page's title: a cross build's through the emulator.
set(zz_man_program $<TARGET_FILE:sdtcard>)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " zz_emulator)
  set(zz_man_program ${CMAKE_CURRENT_BINARY_DIR}/emulated/sdtcard)
  file(GENERATE OUTPUT ${zz_man_program}
    CONTENT "#!/bin/sh\nexec ${zz_emulator} $<TARGET_FILE:sdtcard> \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
add_custom_command(OUTPUT ${ZZ_MAN_PAGE}.gz
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr
          --version-string=${PROJECT_VERSION}
          "--name=read resident identity cards through a serial or USB reader"
          --include=${CMAKE_CURRENT_SOURCE_DIR}/sdtcard.h2m
          --output=${ZZ_MAN_PAGE} ${zz_man_program}
  COMMAND gzip -9nf ${ZZ_MAN_PAGE}
  DEPENDS sdtcard ${CMAKE_CURRENT_SOURCE_DIR}/sdtcard.h2m
  COMMENT "Writing the sdtcard manual page from sdtcard --help"
  VERBATIM)
add_custom_target(sdtcard_man ALL DEPENDS ${ZZ_MAN_PAGE}.gz)
install(FILES ${ZZ_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
