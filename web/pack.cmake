# cmake -DSAMPLES=DIR -DOUTPUT=FILE -P pack.cmake: the files of DIR in one tar file (names of fewer than 100 characters: plain headers), in name
# order, with their times; FILE is replaced only when that changed, so the page's copy stays
# cached.
file(GLOB_RECURSE files RELATIVE ${SAMPLES} LIST_DIRECTORIES false ${SAMPLES}/*)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no sample pack in ${SAMPLES}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}.new --format=gnutar -- ${files}
                WORKING_DIRECTORY ${SAMPLES} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not pack ${SAMPLES}")
endif()
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
