# The source fence on its fixture: the program that links the library configures,
# the one that compiles the library's source fails with that target and that file.
function(configure name cross)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${DIR}/${name} -DCROSS=${cross} -DFENCE=${FENCE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${DIR})
configure(links OFF)
set(links_rc ${rc})
set(links_err "${err}")
configure(cross ON)
file(REMOVE_RECURSE ${DIR})

if(NOT links_rc EQUAL 0)
  message(FATAL_ERROR "a program that links the library was refused:\n${links_err}")
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "a program that compiles another folder's source was let through")
endif()
if(NOT err MATCHES "check \\(checks/\\) compiles tool/tool\\.c")
  message(FATAL_ERROR "the refusal does not name the target and the file:\n${err}")
endif()
