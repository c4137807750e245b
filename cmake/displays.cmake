# The displays a build holds beside the headless one: the window (SDL2 with X11 and Wayland's
# client library) and the terminal (libchafa). Each can be left out; one that is wanted but lacks
# a library stops the configure with the Debian package to install and the option that leaves the
# display out, rather than with find_package's own words.
#
# In:  GLIMMER_WINDOW, GLIMMER_TERMINAL (options)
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
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(GLIMMER_WAYLAND_CLIENT QUIET wayland-client)
  endif()
  if(NOT PKG_CONFIG_FOUND)
    list(APPEND glimmer_missing pkg-config)
  elseif(NOT GLIMMER_WAYLAND_CLIENT_FOUND)
    list(APPEND glimmer_missing libwayland-dev)
  endif()
  glimmer_require_display(window GLIMMER_WINDOW "${glimmer_missing}")
endif()

if(GLIMMER_TERMINAL)
  set(glimmer_missing)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(GLIMMER_CHAFA QUIET chafa glib-2.0)
  endif()
  if(NOT PKG_CONFIG_FOUND)
    list(APPEND glimmer_missing pkg-config)
  elseif(NOT GLIMMER_CHAFA_FOUND)
    list(APPEND glimmer_missing libchafa-dev)
  endif()
  glimmer_require_display(terminal GLIMMER_TERMINAL "${glimmer_missing}")
endif()

# The tests and the fuzzers try both displays; a build without one leaves them out.
if(BUILD_TESTING AND NOT (GLIMMER_WINDOW AND GLIMMER_TERMINAL))
  message(STATUS "The tests need both the window and the terminal display: this build leaves them out")
  set(BUILD_TESTING OFF)
endif()
