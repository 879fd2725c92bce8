# A replayed soak run twice: both runs must pass and print the same summary,
# output hash included, apart from the lines that measure time or depend on
# the trace writer's pace.
#
#   cmake -DSOAK=<path to zunksoak> -DSEED=<n> -DSECONDS=<s> -P ReplayCheck.cmake

set(runs "")
foreach(run 1 2)
    execute_process(COMMAND "${SOAK}" --replay --seed ${SEED} --seconds ${SECONDS}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    message("${out}")
    if(NOT code EQUAL 0)
        message(FATAL_ERROR "zunksoak --replay --seed ${SEED} --seconds ${SECONDS}: exit ${code}\n${err}")
    endif()
    string(REGEX REPLACE "worst block time:[^\n]*\n" "" out "${out}")
    string(REGEX REPLACE "trace lines:[^\n]*\n" "" out "${out}")
    string(FIND "${out}" "output hash: " hash)
    if(hash EQUAL -1)
        message(FATAL_ERROR "no output hash in the summary")
    endif()
    list(APPEND runs "${out}")
endforeach()

list(GET runs 0 first)
list(GET runs 1 second)
if(NOT first STREQUAL second)
    message(FATAL_ERROR "seed ${SEED} did not replay:\n--- first\n${first}\n--- second\n${second}")
endif()
