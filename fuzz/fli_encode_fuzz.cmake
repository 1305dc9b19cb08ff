kolbrand_fuzzer(fli_encode_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fli_encode_fuzz.cpp
  LIBS kb_fli)
