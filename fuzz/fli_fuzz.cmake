kolbrand_fuzzer(fli_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fli_fuzz.cpp LIBS kb_anim)
