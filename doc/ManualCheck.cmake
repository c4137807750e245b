# cmake -DGROFF=... -DPAGE=... -P ManualCheck.cmake
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff complains about ${PAGE} (${result}):\n${warnings}")
endif()
