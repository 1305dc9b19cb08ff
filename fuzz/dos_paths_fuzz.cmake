kolbrand_fuzzer(dos_paths_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dos_paths_fuzz.cpp LIBS kb_pc)
