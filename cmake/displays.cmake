# The displays a build holds beside the headless one: the window (SDL2 with X11 and Wayland's
# client library), the terminal (libchafa) and the SSH service that draws with the terminal's
# code (libssh). Each can be left out; one that is wanted but lacks
# a library stops the configure with the Debian package to install and the option that leaves the
# display out, rather than with find_package's own words.
#
# In:  GLIMMER_WINDOW, GLIMMER_TERMINAL, GLIMMER_SERVE (options)
# Out: the libraries found, for platform/window and platform/terminal to find again

find_package(PkgConfig QUIET)

# Stops the configure when anything in the list `missing` (Debian packages) is there.
function(glimmer_require_display display option missing)
  if(NOT missing)
    return()
  endif()
  list(JOIN missing " " packages)
  message(FATAL_ERROR
    "The ${display} display needs libraries this machine lacks. Install the Debian packages: "
    "${packages} (apt-get install ${packages}), or configure with -D${option}=OFF to build "
    "glimmer without its ${display}.")
endfunction()

# Looks for the pkg-config modules under `prefix`, adding to `glimmer_missing` the Debian package
# that brings them (or pkg-config itself) when they are not found.
macro(glimmer_need_modules prefix package)
  if(NOT PKG_CONFIG_FOUND)
    list(APPEND glimmer_missing pkg-config)
  else()
    pkg_check_modules(${prefix} QUIET ${ARGN})
    if(NOT ${prefix}_FOUND)
      list(APPEND glimmer_missing ${package})
    endif()
  endif()
endmacro()

if(GLIMMER_WINDOW)
  set(glimmer_missing)
  find_package(SDL2 CONFIG QUIET)
  if(NOT SDL2_FOUND)
    list(APPEND glimmer_missing libsdl2-dev)
  endif()
  find_package(X11 QUIET)
  if(NOT X11_FOUND)
    list(APPEND glimmer_missing libx11-dev)
  endif()
  glimmer_need_modules(GLIMMER_WAYLAND_CLIENT libwayland-dev wayland-client)
  glimmer_require_display(window GLIMMER_WINDOW "${glimmer_missing}")
endif()

if(GLIMMER_TERMINAL)
  set(glimmer_missing)
  glimmer_need_modules(GLIMMER_CHAFA libchafa-dev chafa glib-2.0)
  glimmer_require_display(terminal GLIMMER_TERMINAL "${glimmer_missing}")
endif()

if(GLIMMER_SERVE AND NOT GLIMMER_TERMINAL)
  message(STATUS "The SSH service draws with the terminal display: this build leaves it out too")
  set(GLIMMER_SERVE OFF)
endif()
if(GLIMMER_SERVE)
  set(glimmer_missing)
  glimmer_need_modules(GLIMMER_LIBSSH libssh-dev libssh)
  glimmer_require_display(service GLIMMER_SERVE "${glimmer_missing}")
endif()

# The tests and the fuzzers try every display; a build without one leaves them out.
if(BUILD_TESTING AND NOT (GLIMMER_WINDOW AND GLIMMER_TERMINAL AND GLIMMER_SERVE))
  message(STATUS "The tests need the window, the terminal and the service: this build leaves them out")
  set(BUILD_TESTING OFF)
endif()
