# Run by CPack on the staged installation before it makes the Debian
# package: what Debian asks of a package beyond `make install`'s files.
# - manual pages compressed with gzip -9n, and kxbrv's page a link to
#   kxmodul's (the page describes both names);
# - the licence as the machine-readable copyright file (the LICENSE beside
#   it would say the same again);
# - the changelog a native package carries, for this version, dated by
#   SOURCE_DATE_EPOCH when that is set.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
set(man1 ${root}/share/man/man1)

function(gzip_best file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

file(GLOB pages ${man1}/*.1)
foreach(page ${pages})
  gzip_best(${page})
endforeach()
file(CREATE_LINK kxmodul.1.gz ${man1}/kxbrv.1.gz SYMBOLIC)

file(READ ${CPACK_KX_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
file(WRITE ${doc}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${CMAKE_MATCH_1}
License: Expat
 ${licence}
")
file(REMOVE ${doc}/LICENSE)

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc}/changelog "\
${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * kxmodul ${CPACK_PACKAGE_VERSION}, packaged from its source tree.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
gzip_best(${doc}/changelog)
