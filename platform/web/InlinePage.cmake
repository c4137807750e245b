# Writes the page with the program's script inlined where the page loads it, so that the one file
# works opened from the disk as well as served: a browser fetches no module beside a file:// page.
#
#   cmake -DPAGE=web/index.html -DSCRIPT=glimmer.js -DOUTPUT=index.html -P InlinePage.cmake
file(READ ${PAGE} page)
file(READ ${SCRIPT} script)
set(loader "<script src=\"glimmer.js\"></script>")
string(FIND "${page}" "${loader}" at)
if(at LESS 0)
  message(FATAL_ERROR "${PAGE} does not load glimmer.js by ${loader}")
endif()
# A script element ends at the first "</script" in its text, whatever the script means by it.
string(FIND "${script}" "</script" early)
if(NOT early LESS 0)
  message(FATAL_ERROR "${SCRIPT} holds </script and cannot be inlined")
endif()
string(REPLACE "${loader}" "<script>\n${script}</script>" page "${page}")
file(WRITE ${OUTPUT} "${page}")
