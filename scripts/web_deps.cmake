# The web build's C libraries, compiled with emcc from the Debian source packages
# that scripts/web.sh unpacks into ${KOLBRAND_WEB_DEPS}: libsamplerate and fmt's
# headers. They take the names that pkg-config and find_package give them in the
# native build. The chip is the project's own (opl2/).

set(KOLBRAND_WEB_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "Where scripts/web.sh unpacked the web build's sources")
set(deps ${KOLBRAND_WEB_DEPS})
foreach(needed samplerate/src/samplerate.c fmt/include/fmt/format.h)
  if(NOT EXISTS ${deps}/${needed})
    message(FATAL_ERROR "${deps}/${needed} is missing: scripts/web.sh fetches the web build's sources")
  endif()
endforeach()

# The resamplers the virtual PC and the page use: linear and the fastest sinc.
add_library(kb_web_samplerate STATIC
  ${deps}/samplerate/src/samplerate.c
  ${deps}/samplerate/src/src_linear.c
  ${deps}/samplerate/src/src_sinc.c
  ${deps}/samplerate/src/src_zoh.c)
target_compile_definitions(kb_web_samplerate PRIVATE ENABLE_SINC_FAST_CONVERTER
  PACKAGE="libsamplerate" VERSION="0.2.2" CPU_CLIPS_NEGATIVE=0 CPU_CLIPS_POSITIVE=0
  HAVE_STDBOOL_H=1 HAVE_STDINT_H=1)
target_include_directories(kb_web_samplerate SYSTEM PUBLIC ${deps}/samplerate/include)
target_compile_options(kb_web_samplerate PRIVATE -w)
add_library(PkgConfig::SAMPLERATE INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SAMPLERATE INTERFACE kb_web_samplerate)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${deps}/fmt/include)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

# No threads in the page (the chip renders in place): nothing to link.
add_library(Threads::Threads INTERFACE IMPORTED)

# The machine's hooks throw pc::PowerOff when the visitor ends a run.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
