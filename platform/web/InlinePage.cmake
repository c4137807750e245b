# Writes the page with the program's script inlined where the page loads it, and its WebAssembly,
# gzipped and in base64, where the page keeps it, so that the one file works opened from the disk
# as well as served: a browser fetches no module beside a file:// page.
#
#   cmake -DPAGE=web/index.html -DSCRIPT=glimmer.js -DPROGRAM=glimmer.wasm -DOUTPUT=index.html \
#         -P InlinePage.cmake
file(READ ${PAGE} page)
file(READ ${SCRIPT} script)

function(replace_once marker replacement)
  string(FIND "${page}" "${marker}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${PAGE} holds no ${marker}")
  endif()
  string(REPLACE "${marker}" "${replacement}" replaced "${page}")
  set(page "${replaced}" PARENT_SCOPE)
endfunction()

# A script element ends at the first "</script" in its text, whatever the script means by it.
string(FIND "${script}" "</script" early)
if(NOT early LESS 0)
  message(FATAL_ERROR "${SCRIPT} holds </script and cannot be inlined")
endif()
replace_once("<script src=\"glimmer.js\"></script>" "<script>\n${script}</script>")

# gzip -n leaves out the file's name and time, so that the same program makes the same page.
execute_process(
  COMMAND gzip -9 -n -c ${PROGRAM}
  COMMAND base64 -w0
  OUTPUT_VARIABLE packed
  RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0" OR packed STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} could not be gzipped into the page (gzip and base64 are needed)")
endif()
replace_once(">glimmer.wasm.gz<" ">${packed}<")
file(WRITE ${OUTPUT} "${page}")
