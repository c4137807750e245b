# cmake -DBUILD_DIR=... -DPREFIX=... -DEXPECTED="a;b;c" -P InstallCheck.cmake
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
file(REMOVE_RECURSE ${PREFIX})
