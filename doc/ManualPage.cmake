# Writes the manual page with the places the install really has: the program (/usr/games/glimmer
# from the Debian package, <prefix>/bin/glimmer from cmake --install) and the data directory that
# holds the hack's settings, where the page's source names those of the default prefix.
#
#   cmake -DSOURCE=glimmer.6 -DOUTPUT=.../glimmer.6 -DPROGRAM=/prefix/bin/glimmer
#         -DDATADIR=/prefix/share -P ManualPage.cmake
#
# A place is written as roff reads it literally (\e, \-, \(dq, and an unbreakable space that keeps
# a macro's argument whole); in the examples' command lines a place with characters that a shell
# reads is quoted for the shell first.

set(kDefaultProgram "/usr/local/bin/glimmer")
set(kDefaultDataDir "/usr/local/share")

function(as_roff text result)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "\"" "\\(dq" text "${text}")
  string(REPLACE " " "\\ " text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

function(for_shell text result)
  if(NOT text MATCHES "^[A-Za-z0-9/._+-]+$")
    string(REPLACE "'" "'\\''" text "${text}")
    set(text "'${text}'")
  endif()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE}" page)
foreach(marker "XSECURELOCK_SAVER=${kDefaultProgram}" "${kDefaultProgram}" "${kDefaultDataDir}")
  string(FIND "${page}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE} does not name ${marker}, the place to fill in")
  endif()
endforeach()

for_shell("${PROGRAM}" program_for_shell)
as_roff("XSECURELOCK_SAVER=${program_for_shell}" saver_line)
as_roff("${PROGRAM}" program)
as_roff("${DATADIR}" data_dir)
# Through tokens first, so that a place that holds a default one is not filled in twice.
string(REPLACE "XSECURELOCK_SAVER=${kDefaultProgram}" "@glimmer_saver_line@" page "${page}")
string(REPLACE "${kDefaultProgram}" "@glimmer_program@" page "${page}")
string(REPLACE "${kDefaultDataDir}" "@glimmer_data_dir@" page "${page}")
string(REPLACE "@glimmer_saver_line@" "${saver_line}" page "${page}")
string(REPLACE "@glimmer_program@" "${program}" page "${page}")
string(REPLACE "@glimmer_data_dir@" "${data_dir}" page "${page}")

get_filename_component(directory "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${directory}")
file(WRITE "${OUTPUT}" "${page}")
