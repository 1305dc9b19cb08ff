# What `cmake --install` puts in place: the three programs, the demo files, a man
# page for each program and the bash completion. Nothing else of the build (tests,
# fuzzers, benchmarks, the demo generators) is installed.
include(GNUInstallDirs)

set(programs kolbrand fli sbplay)
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  ${KOLBRAND_DEMO_DIR}/kolbrand.fli ${KOLBRAND_DEMO_DIR}/kolbrand.cmf
  ${KOLBRAND_DEMO_DIR}/kolbrand.voc ${KOLBRAND_DEMO_DIR}/kolbrand-adpcm.voc
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kolbrand)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The man pages: help2man on the built programs, so each page says what --help says
# (fli's every command, through --help-all), with the details of NAME.h2m after it.
# The pages name the folder of the demo files, which is known only once the install
# prefix is: help2man's page is made at build time, and the page that is installed
# from it at install time; the build tree's own (for its tests) names the configured
# prefix's folder.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man makes the man pages at build time: run scripts/deps.sh")
endif()
set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${man_dir})
set(man_pages)
foreach(program ${programs})
  set(help_option --help)
  if(program STREQUAL fli)
    set(help_option --help-all)
  endif()
  set(details ${CMAKE_CURRENT_LIST_DIR}/${program}.h2m)
  # help2man runs the program through a shell: named from its own folder, a build
  # tree whose path has a space in it still works.
  add_custom_command(OUTPUT ${man_dir}/${program}.1.in ${man_dir}/${program}.1.gz
    COMMAND ${HELP2MAN} --no-info --section=1 --help-option=${help_option} --include=${details}
            --output=${man_dir}/${program}.1.in ./$<TARGET_FILE_NAME:${program}>
    COMMAND ${CMAKE_COMMAND} -D PAGE=${man_dir}/${program}.1.in -D DATA_DIR=${CMAKE_INSTALL_FULL_DATADIR}/kolbrand
            -D OUTPUT=${man_dir}/${program}.1.gz -P ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${program}>
    DEPENDS ${program} ${details} ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  list(APPEND man_pages ${man_dir}/${program}.1.gz)
  install(CODE "
    include(\"${CMAKE_CURRENT_LIST_DIR}/man_page.cmake\")
    kolbrand_install_man_page(\"${man_dir}/${program}.1.in\" \"${CMAKE_INSTALL_DATADIR}\" \"${CMAKE_INSTALL_MANDIR}\")")
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

# One completion for the three programs, under each one's name, where bash-completion
# looks for it when the name is first completed.
foreach(program ${programs})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/completion.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
