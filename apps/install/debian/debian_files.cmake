# Run by CPack once the package's files are installed in its tree: Debian's
# copyright in place of the whole licence, the changelog, compressed as Debian has
# it (gzip -9n), and what lintian is told of the tags it should not raise.
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/kolbrand")
if(NOT EXISTS "${doc}/copyright")
  message(FATAL_ERROR "the package's tree has no ${doc}/copyright to replace")
endif()
file(COPY_FILE "${CPACK_KOLBRAND_DEBIAN_FILES}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_KOLBRAND_DEBIAN_FILES}/changelog" "${doc}/changelog")
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${doc}/changelog failed: ${status}")
endif()
set(overrides "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_KOLBRAND_DEBIAN_FILES}/lintian-overrides" "${overrides}/kolbrand")
