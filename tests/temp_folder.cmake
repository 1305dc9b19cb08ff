# The tests' temporary folder: made empty before they run (MODE=make), and after
# them found empty, or what is left named (MODE=check).
if(MODE STREQUAL "make")
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
else()
  file(GLOB left "${DIR}/*" "${DIR}/.*")
  if(left)
    list(JOIN left "\n  " names)
    message(FATAL_ERROR "tests left these in their temporary folder:\n  ${names}")
  endif()
  file(REMOVE_RECURSE "${DIR}")
endif()
