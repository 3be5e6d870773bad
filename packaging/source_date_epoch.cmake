# Read by cpack before it builds the Debian package (CPACK_PROJECT_CONFIG_FILE).
# cpack stamps every file and archive member with SOURCE_DATE_EPOCH when it is
# set; when the caller has not set it, it becomes the time of the source
# tree's last commit (else the changelog template's modification time, for a
# tree without git), so that two packages built from one commit are the same
# byte for byte.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(spikewatch_epoch "")
  if(CPACK_SPIKEWATCH_GIT)
    execute_process(COMMAND "${CPACK_SPIKEWATCH_GIT}" log -1 --format=%ct
                    WORKING_DIRECTORY "${CPACK_SPIKEWATCH_SOURCE_DIR}"
                    OUTPUT_VARIABLE spikewatch_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT spikewatch_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${CPACK_SPIKEWATCH_SOURCE_DIR}/packaging/changelog.in" spikewatch_epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${spikewatch_epoch}")
endif()
