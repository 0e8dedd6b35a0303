# Packages made by cpack from a build.
if(WIN32)
  # The Windows zip: gundo-convert.exe, the README and the manual page as
  # plain text, all at the top of the archive. The text of the manual page is
  # made at build time by groff on the build machine (Debian's groff-base),
  # with Windows line ends so that every editor shows it as it is.
  find_program(GUNDO_GROFF groff REQUIRED)
  set(gundo_manual_text ${PROJECT_BINARY_DIR}/gundo-convert.txt)
  add_custom_command(OUTPUT ${gundo_manual_text}
    COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1
            ${GUNDO_GROFF} -man -Tascii -P-bcou ${PROJECT_SOURCE_DIR}/man/gundo-convert.1 > ${gundo_manual_text}.lf
    COMMAND sed "s/$/\\r/" ${gundo_manual_text}.lf > ${gundo_manual_text}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/gundo-convert.1
    VERBATIM)
  add_custom_target(gundo_manual_text ALL DEPENDS ${gundo_manual_text})

  install(TARGETS gundo-convert RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES ${gundo_manual_text} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME gundo-convert)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Upgrades GUNDO.CFG from the 1.xx layout to the 2.xx layout")
  include(CPack)
endif()
