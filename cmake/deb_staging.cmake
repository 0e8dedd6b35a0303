# Run by CPack on the staged tree of the Debian package, before it is packed,
# to make of it what Debian's own tools would: the program stripped of its
# symbols and of the compiler's notes, the manual pages compressed with
# gzip -9n (no name or time stamp, so that the same sources give the same
# package), the copyright file and the compressed changelog and documents in the
# documentation, the lintian note of the static program, and every directory
# 0755 whatever the umask of the build was.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(debian "${CPACK_GUNDO_SOURCE_DIR}/packaging/debian")
set(docdir "${root}/${CPACK_GUNDO_DOCDIR}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The changelog's newest entry is the version being packaged.
file(STRINGS "${debian}/changelog" newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the newest entry must be for version ${CPACK_PACKAGE_VERSION}: ${newest}")
endif()

file(MAKE_DIRECTORY "${docdir}")
file(COPY "${debian}/copyright" "${debian}/changelog" DESTINATION "${docdir}" FILE_PERMISSIONS ${readable})

file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_GUNDO_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program}: ${failed}")
  endif()
endforeach()

if(CPACK_GUNDO_STATIC_PIE)
  # A static position-independent program is an ELF object of the shared kind
  # with no library named in it, which lintian takes for a broken library.
  file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
  file(COPY_FILE "${debian}/lintian-overrides" "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
  file(CHMOD "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" PERMISSIONS ${readable})
endif()

file(GLOB pages "${root}/${CPACK_GUNDO_MANDIR}/man*/*.[1-9]")
# The README and its documents too: Debian wants documentation over 4 KB
# compressed, and every one of them is larger.
file(GLOB documents "${docdir}/README.md" "${docdir}/docs/*.md")
foreach(file IN LISTS pages documents ITEMS "${docdir}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file}: ${failed}")
  endif()
endforeach()

# The staged directories were made with the build's umask; a package made under
# umask 077 would otherwise install directories that no one else may enter.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                      WORLD_EXECUTE)
  endif()
endforeach()
