find_package(CLI11 CONFIG REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(IMAGEQUANT REQUIRED IMPORTED_TARGET imagequant)
kolbrand_fuzzer(fli_encode_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fli_encode_fuzz.cpp
          ${PROJECT_SOURCE_DIR}/apps/fli/encode.cpp ${PROJECT_SOURCE_DIR}/apps/fli/fli_file.cpp
  LIBS kb_animwrite CLI11::CLI11 PNG::PNG ZLIB::ZLIB PkgConfig::IMAGEQUANT)
