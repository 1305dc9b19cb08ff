kolbrand_fuzzer(fli_convert_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fli_convert_fuzz.cpp
  LIBS kb_fli)
