# Copies the payload files into the staging folder and writes their manifest.
#   SOURCE  folder holding the payload files
#   DEST    staging folder (emptied first, so removed files do not linger)
#   FILES   the files' paths relative to SOURCE, sorted, joined by "|"
#   SHASUM  the checksum tool
file(REMOVE_RECURSE ${DEST})
file(MAKE_DIRECTORY ${DEST})
string(REPLACE "|" ";" files "${FILES}")
foreach(f IN LISTS files)
  get_filename_component(dir "${f}" DIRECTORY)
  file(COPY "${SOURCE}/${f}" DESTINATION "${DEST}/${dir}")
endforeach()
execute_process(
  COMMAND ${SHASUM} -a 256 ${files}
  WORKING_DIRECTORY ${DEST}
  OUTPUT_FILE ${DEST}/content.sha256.partial
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SHASUM} failed (${status}) for the payload in ${DEST}")
endif()
file(RENAME ${DEST}/content.sha256.partial ${DEST}/content.sha256)
