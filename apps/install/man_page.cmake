# A man page as installed: help2man's page with the folder of the demo files put in
# where it says @KOLBRAND_DATA_DIR@, compressed as Debian has it (gzip -9n). The
# folder is known only once the install prefix is, so this runs at install time
# (and at build time for the build tree's own pages, with the configured prefix).
#   cmake -D PAGE=fli.1 -D DATA_DIR=/usr/share/kolbrand -D OUTPUT=fli.1.gz -P man_page.cmake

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

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED PAGE)
  kolbrand_man_page("${PAGE}" "${DATA_DIR}" "${OUTPUT}")
endif()
