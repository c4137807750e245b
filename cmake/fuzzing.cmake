# libFuzzer needs clang; the fuzz targets then steer by coverage of the drawing code itself, so the
# screen library is instrumented too. Without it the targets replay their stored inputs.
set(GLIMMER_WITH_LIBFUZZER OFF)
if(GLIMMER_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(GLIMMER_WITH_LIBFUZZER ON)
endif()
