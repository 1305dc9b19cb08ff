find_package(CLI11 CONFIG REQUIRED)
kolbrand_fuzzer(fli_info_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fli_info_fuzz.cpp
          ${PROJECT_SOURCE_DIR}/apps/fli/info.cpp ${PROJECT_SOURCE_DIR}/apps/fli/fli_file.cpp
  LIBS kb_anim CLI11::CLI11)
