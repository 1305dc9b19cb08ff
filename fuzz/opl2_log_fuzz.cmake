kolbrand_fuzzer(opl2_log_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/opl2_log_fuzz.cpp LIBS kb_opl2)
