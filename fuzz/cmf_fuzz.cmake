kolbrand_fuzzer(cmf_fuzz SOURCES cmf_fuzz.cpp LIBS kb_sound kb_pc)
