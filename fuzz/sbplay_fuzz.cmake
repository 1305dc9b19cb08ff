kolbrand_fuzzer(sbplay_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sbplay_fuzz.cpp LIBS kb_sbplay)
