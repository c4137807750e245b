# cmake -DAPPSTREAMCLI=... -DMETAINFO=... -DVERSION=1.0.0 -P MetainfoCheck.cmake
# Valid with no warning or error (the one note allowed is that the validator does not know the
# .invalid top-level domain), no screenshot at an address under .invalid, which can never be
# fetched (the validator sees that only with the network), and its newest release is the project's
# version.
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic ${METAINFO}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "I: [^\n]*cid-maybe-not-rdns[^\n]*\n" "" remarks "${output}")
if(NOT result EQUAL 0 OR remarks MATCHES "(^|\n)[EWIP]: ")
  message(FATAL_ERROR "appstreamcli finds fault with ${METAINFO} (${result}):\n${output}")
endif()
file(READ ${METAINFO} text)
if(text MATCHES "<image[^>]*>[^<]*\\.invalid[/<:]")
  message(FATAL_ERROR "${METAINFO} has a screenshot under .invalid, which no software centre can fetch")
endif()
if(NOT text MATCHES "<release version=\"${VERSION}\"")
  message(FATAL_ERROR "${METAINFO} has no release ${VERSION}, the project's version")
endif()
