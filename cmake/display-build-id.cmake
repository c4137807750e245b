# Run as `cmake -P` at build time: writes the build id of the program and its display modules,
# kGlimmerBuildId, into HEADER. The id is a hash of the built core (the archives the program holds
# whole and the modules call into) and of the boundary's headers: a change to any layout the
# modules compile in changes the core's objects, so a module of another build is told apart from
# one of this build without anyone moving a number by hand. The header is rewritten only when the
# id moved, so an unchanged core rebuilds nothing.
#
#   -DHEADER=<file> -DINPUTS=<file;file;...>

cmake_minimum_required(VERSION 3.25)

set(digests "")
foreach(input IN LISTS INPUTS)
  file(SHA256 ${input} digest)
  string(APPEND digests ${digest})
endforeach()
string(SHA256 id "${digests}")
string(SUBSTRING ${id} 0 16 id)

set(text "#pragma once
// Generated at build time by cmake/display-build-id.cmake from the built core: not to be edited.
inline constexpr const char* kGlimmerBuildId = \"${id}\";
")
if(EXISTS ${HEADER})
  file(READ ${HEADER} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${HEADER} "${text}")
endif()
