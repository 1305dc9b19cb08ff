kolbrand_fuzzer(fli_info_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fli_info_fuzz.cpp
  LIBS kb_fli)
