kolbrand_fuzzer(flic_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/flic_fuzz.cpp
  LIBS kb_flic)
