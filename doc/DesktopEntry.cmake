# Writes the desktop entry with the installed program's full path in Exec: a desktop session's
# PATH holds neither ~/.local/bin nor /usr/games, so a bare name would not start.
#
#   cmake -DSOURCE=glimmer.desktop -DOUTPUT=.../glimmer.desktop -DPROGRAM=/prefix/bin/glimmer
#         -P DesktopEntry.cmake
#
# A path with characters that desktop entries reserve is quoted and escaped as their format asks:
# first for the quoted argument (\" \` \$ \\), then for the string value (\\), and % doubled.

if(PROGRAM MATCHES "^[A-Za-z0-9/._+-]+$")
  set(exec "${PROGRAM}")
else()
  string(REPLACE "\\" "\\\\" quoted "${PROGRAM}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(exec "\"${quoted}\"")
endif()

file(READ "${SOURCE}" entry)
string(REGEX REPLACE "\nExec=glimmer " "\nExec=${exec} " entry "${entry}")
if(NOT entry MATCHES "\nExec=")
  message(FATAL_ERROR "${SOURCE} has no Exec line to complete")
endif()
get_filename_component(directory "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${directory}")
file(WRITE "${OUTPUT}" "${entry}")
