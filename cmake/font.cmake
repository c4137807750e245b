# The 8 x 14 character set is converted from the distribution's console fonts at build time and
# compiled into the screen library; the running program reads no font file.
#
# In:  GLIMMER_CONSOLE_FONT, GLIMMER_CONSOLE_FALLBACK_FONTS (cache), and optionally
#      GLIMMER_FONTCONV_EXECUTABLE: a converter built for the build machine, which a cross build
#      (WebAssembly) must give because it cannot run what it compiles.
# Out: GLIMMER_GLYPHS_SOURCE, the generated source for the screen library; the executable target
#      glimmer::fontconv for the tests.

set(GLIMMER_CONSOLE_FONT /usr/share/consolefonts/Uni2-VGA14.psf.gz CACHE FILEPATH
  "8 x 14 PSF1 console font with a Unicode table, the source of the character set")
set(GLIMMER_CONSOLE_FALLBACK_FONTS
  "/usr/share/consolefonts/Uni2-TerminusBoldVGA14.psf.gz;/usr/share/consolefonts/FullGreek-VGA14.psf.gz"
  CACHE STRING "Further 8 x 14 PSF1 fonts, in order, for what GLIMMER_CONSOLE_FONT lacks")
set(GLIMMER_FONTCONV_EXECUTABLE "" CACHE FILEPATH
  "A host-built glimmer-fontconv to use instead of building one (needed when cross-compiling)")

foreach(font IN LISTS GLIMMER_CONSOLE_FONT GLIMMER_CONSOLE_FALLBACK_FONTS)
  if(NOT EXISTS "${font}")
    message(FATAL_ERROR "Console font ${font} not found. Install the package console-setup-linux, "
      "or point GLIMMER_CONSOLE_FONT / GLIMMER_CONSOLE_FALLBACK_FONTS at 8 x 14 PSF1 fonts.")
  endif()
endforeach()

if(NOT TARGET glimmer::fontconv)
  if(GLIMMER_FONTCONV_EXECUTABLE)
    if(NOT EXISTS "${GLIMMER_FONTCONV_EXECUTABLE}")
      message(FATAL_ERROR "GLIMMER_FONTCONV_EXECUTABLE ${GLIMMER_FONTCONV_EXECUTABLE} does not exist.")
    endif()
    add_executable(glimmer::fontconv IMPORTED GLOBAL)
    set_target_properties(glimmer::fontconv PROPERTIES IMPORTED_LOCATION "${GLIMMER_FONTCONV_EXECUTABLE}")
  elseif(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "A cross build cannot run the font converter it would compile. Build it for "
      "this machine (cmake -S ${PROJECT_SOURCE_DIR}/tools/fontconv -B <dir> && cmake --build <dir>) "
      "and pass -DGLIMMER_FONTCONV_EXECUTABLE=<dir>/glimmer-fontconv.")
  else()
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/fontconv ${PROJECT_BINARY_DIR}/tools/fontconv)
    add_executable(glimmer::fontconv ALIAS glimmer_fontconv)
  endif()
endif()

set(GLIMMER_GLYPHS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/Glyphs.cpp)
set(glimmer_fonts ${GLIMMER_CONSOLE_FONT} ${GLIMMER_CONSOLE_FALLBACK_FONTS})
add_custom_command(
  OUTPUT ${GLIMMER_GLYPHS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND glimmer::fontconv ${GLIMMER_GLYPHS_SOURCE} ${glimmer_fonts}
  DEPENDS glimmer::fontconv ${glimmer_fonts}
  COMMENT "Converting the console font ${GLIMMER_CONSOLE_FONT} into the character set"
  VERBATIM)
