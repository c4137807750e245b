# Run as `cmake -P` at build time, once the display modules are linked and before the program is:
# writes the program's dynamic list, OUTPUT, naming exactly the symbols the modules leave undefined
# that the program's core defines. The program exports those and nothing else, so a module finds
# the core it calls and nothing of the program's insides; a module that starts calling another
# core function adds it to the list on its next build.
#
#   -DNM=<nm> -DMODULES=<module;...> -DCORE=<archive;...> -DOUTPUT=<file>

cmake_minimum_required(VERSION 3.25)

function(symbols_of out)
  execute_process(COMMAND ${NM} ${ARGN} --format=posix
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${NM} ${ARGN}: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    # "name type [value size]"; an archive's member headers ("lib.a[file.o]:") have no type.
    if(line MATCHES "^([^ @]+)(@[^ ]*)? [A-Za-z]( |$)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

symbols_of(wanted -D --undefined-only ${MODULES})
symbols_of(defined -g --defined-only ${CORE})
list(REMOVE_DUPLICATES wanted)
set(exported "")
foreach(name IN LISTS wanted)
  if(name IN_LIST defined)
    list(APPEND exported ${name})
  endif()
endforeach()
list(SORT exported)
list(LENGTH exported count)

string(CONCAT text "/* Generated at build time by cmake/module-exports.cmake: the ${count} core symbols the\n"
                    "   display modules call. */\n{\n")
foreach(name IN LISTS exported)
  string(APPEND text "  ${name};\n")
endforeach()
string(APPEND text "};\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
