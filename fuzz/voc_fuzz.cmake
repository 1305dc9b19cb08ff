kolbrand_fuzzer(voc_fuzz SOURCES voc_fuzz.cpp LIBS kb_sound kb_pc)
