# A man page as installed: help2man's page with the folder of the demo files put in
# where it says @KOLBRAND_DATA_DIR@, compressed as Debian has it (gzip -9n). The
# folder is known only once the install prefix is, so the installed page is made at
# install time; the build tree's own (for its tests) names the configured prefix's.
#   cmake -D PAGE=fli.1.in -D DATA_DIR=/usr/share/kolbrand -D OUTPUT=fli.1.gz -P man_page.cmake

function(kolbrand_man_page page data_dir output)
  file(READ "${page}" text)
  # The folder as roff text: a backslash and a minus sign escaped, a quote (the
  # page quotes the folder) as the quote character.
  string(REPLACE "\\" "\\e" folder "${data_dir}")
  string(REPLACE "-" "\\-" folder "${folder}")
  string(REPLACE "\"" "\\(dq" folder "${folder}")
  string(REPLACE "@KOLBRAND_DATA_DIR@" "${folder}" text "${text}")
  string(REGEX REPLACE "\\.gz$" "" plain "${output}")
  get_filename_component(folder_of_output "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder_of_output}")
  file(WRITE "${plain}" "${text}")
  execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${plain} failed: ${status}")
  endif()
endfunction()

# At install time: the page of help2man's page for this install's prefix, into
# its man folder (datadir and mandir as GNUInstallDirs has them). Made in a folder
# of this prefix's own, so that installs into other prefixes can run at once.
function(kolbrand_install_man_page page datadir mandir)
  foreach(dir datadir mandir)
    if(NOT IS_ABSOLUTE "${${dir}}")
      set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
  endforeach()
  string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
  get_filename_component(name "${page}" NAME_WE)
  get_filename_component(folder "${page}" DIRECTORY)
  set(made "${folder}/installing-${key}/${name}.1.gz")
  kolbrand_man_page("${page}" "${datadir}/kolbrand" "${made}")
  file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE FILES "${made}")
  file(REMOVE_RECURSE "${folder}/installing-${key}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED PAGE)
  kolbrand_man_page("${PAGE}" "${DATA_DIR}" "${OUTPUT}")
endif()
