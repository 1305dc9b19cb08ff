kolbrand_fuzzer(intro_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/intro_fuzz.cpp LIBS kb_intro)
