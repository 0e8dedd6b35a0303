# How the program is packaged. `cmake --build DIR --target package` makes the
# package of the system the build is for, from what the install rules put in
# place; a release build (CMAKE_BUILD_TYPE=Release) is the one to package.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The gundo-convert authors")
# A placeholder, and says so: faults go to the project's issue tracker.
set(CPACK_PACKAGE_CONTACT "gundo-convert placeholder maintainer <no-mailbox-placeholder@gundo-convert.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade GUNDO.CFG from the 1.xx layout to the 2.xx layout")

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
  # The README as Notepad reads it well: lines longer than 100 characters
  # wrapped at a blank, and Windows line ends. The source keeps its own.
  set(gundo_readme_text ${PROJECT_BINARY_DIR}/zip/README.md)
  add_custom_command(OUTPUT ${gundo_readme_text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/zip
    COMMAND fold -s -w 100 ${PROJECT_SOURCE_DIR}/README.md > ${gundo_readme_text}.lf
    COMMAND sed "s/$/\\r/" ${gundo_readme_text}.lf > ${gundo_readme_text}
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md
    VERBATIM)
  add_custom_target(gundo_manual_text ALL DEPENDS ${gundo_manual_text} ${gundo_readme_text})

  install(TARGETS gundo-convert RUNTIME DESTINATION .)
  install(FILES ${gundo_readme_text} DESTINATION .)
  install(FILES ${gundo_manual_text} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()

if(NOT WIN32)
  # A Debian package: gundo-convert_VERSION_ARCH.deb, with the program in
  # /usr/bin, its manual page and, in /usr/share/doc/gundo-convert, the README
  # with the documents it links to in docs/, the copyright file and the
  # changelog.
  include(GNUInstallDirs)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the program is linked against decide the dependencies: none
  # for the static program, the C library where the toolchain could not link
  # it statically.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The long description, under the summary.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[gundo-convert rewrites the configuration file GUNDO.CFG of GUNDO, in the
current directory, from the layout of the 1.xx releases to the layout of the
2.xx releases: it keeps the first 14 settings, puts the new colour setting in
before the fourteenth and adds five new settings at their defaults.
.
The new file is written beside the old one and renamed over it only once it is
complete, so a full disk, an I/O error or a crash leaves the old file as it
was. A file already in the 2.xx layout is left alone. The screen shows the
title and the result in the colours of the old PC text screen.]])

  # What Debian wants beyond the install rules is done to the staged tree just
  # before it is packed: the program stripped, the manual page compressed, the
  # copyright file and the compressed changelog added, the note for lintian
  # that the static program needs no library, and every directory made 0755.
  get_target_property(gundo_link_options gundo-convert LINK_OPTIONS)
  if("-static-pie" IN_LIST gundo_link_options)
    set(CPACK_GUNDO_STATIC_PIE ON)
  else()
    set(CPACK_GUNDO_STATIC_PIE OFF)
  endif()
  set(CPACK_GUNDO_STRIP ${CMAKE_STRIP})
  set(CPACK_GUNDO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_GUNDO_MANDIR ${CMAKE_INSTALL_MANDIR})
  set(CPACK_GUNDO_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
endif()

include(CPack)
