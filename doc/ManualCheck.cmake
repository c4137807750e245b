# cmake -DGROFF=... -DPAGE=... [-DFILL=ManualPage.cmake -DPROGRAM=... -DDATADIR=... -DWORK=...]
#       -P ManualCheck.cmake
# The page must render without a single warning. With FILL it is first written as the install
# writes it, for the program and data directory given: it must then name them whole, and the
# xsecurelock line must run that program when pasted into a shell.
if(FILL)
  set(filled "${WORK}/glimmer.6")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${PAGE} -DOUTPUT=${filled} -DPROGRAM=${PROGRAM}
                          -DDATADIR=${DATADIR} -P ${FILL}
                  RESULT_VARIABLE result ERROR_VARIABLE why)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the page could not be filled in (${result}):\n${why}")
  endif()
  set(PAGE "${filled}")
endif()
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -ww -rLL=200n ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE shown ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff complains about ${PAGE} (${result}):\n${warnings}")
endif()
if(FILL)
  string(REPLACE "'" "'\\''" quoted "${PROGRAM}")
  foreach(wanted "XSECURELOCK_SAVER='${quoted}' xsecurelock" "${PROGRAM}\n"
                 "${DATADIR}/xscreensaver/config/glimmer.xml\n")
    string(FIND "${shown}" "${wanted}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the page filled in for ${PROGRAM} does not show `${wanted}`:\n${shown}")
    endif()
  endforeach()
  if(shown MATCHES "/usr/local")
    message(FATAL_ERROR "the page filled in for ${PROGRAM} still names /usr/local:\n${shown}")
  endif()
endif()
