# cmake -DBUILD_DIR=... -DPREFIX=... -DEXPECTED="a;b;c" [-DPROGRAM=bin/glimmer [-DMANUAL=...]]
#       -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
foreach(relative IN LISTS EXPECTED)
  if(NOT EXISTS ${PREFIX}/${relative})
    message(FATAL_ERROR "${relative} was not installed under ${PREFIX}:\n${output}")
  endif()
endforeach()

# The installed program finds its window module: without a desktop it says so, not that the module
# is missing.
if(PROGRAM)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          ${PREFIX}/${PROGRAM} --display=window
                  INPUT_FILE /dev/null OUTPUT_VARIABLE report ERROR_VARIABLE why)
  if(NOT why MATCHES "no desktop session")
    message(FATAL_ERROR "the installed program did not load its window module: ${why}")
  endif()
endif()
# The installed manual page names the program where this install put it, written as roff reads it.
if(PROGRAM AND MANUAL)
  file(READ ${PREFIX}/${MANUAL} page)
  set(program "${PREFIX}/${PROGRAM}")
  string(REPLACE "\\" "\\e" program "${program}")
  string(REPLACE "-" "\\-" program "${program}")
  string(REPLACE "\"" "\\(dq" program "${program}")
  string(REPLACE " " "\\ " program "${program}")
  string(FIND "${page}" ".I \"${program}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed manual page does not name ${PREFIX}/${PROGRAM}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
