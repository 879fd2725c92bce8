# The soak tool's command line: a bad number or an unknown option stops it at
# once with exit status 2, one "zunksoak: error:" line naming the problem and
# the usage; --help prints the usage and succeeds. Nothing runs in these cases,
# so each takes milliseconds.
#
#   cmake -DSOAK=<path to zunksoak> -P CommandLineCheck.cmake

# Each case: arguments (";"-separated) | what the error line must contain.
set(cases
    "--seconds|abc|--seconds must be a number of seconds from 0 to 1000000, got 'abc'"
    "--seconds|-1|--seconds must be"
    "--seconds=1e9|--seconds must be"
    "--sample-rate|44100x|--sample-rate must be a whole number of Hz from 8000 to 768000, got '44100x'"
    "--sample-rate|100|--sample-rate must be"
    "--max-block|0|--max-block must be a whole number from 1 to 4096, got '0'"
    "--max-block|8192|--max-block must be"
    "--max-block|12.5|--max-block must be"
    "--seed|-3|--seed must be a whole number from 0 to 4294967295, got '-3'"
    "--seed|4294967296|--seed must be"
    "--sweep-seconds|1s|--sweep-seconds must be"
    "--state-fuzz|many|--state-fuzz must be a whole number from 0 to 1000000000, got 'many'"
    "--seconds|option --seconds needs a value"
    "--seconds| |option --seconds needs a non-empty value"
    "--realtime=yes|option --realtime takes no value"
    "--frobnicate|unknown option '--frobnicate'"
    "30|unexpected argument '30'")

set(failures 0)

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(POP_BACK parts expected)
    execute_process(COMMAND "${SOAK}" ${parts} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${err}" "zunksoak: error: ${expected}" at)
    string(FIND "${err}" "usage: zunksoak" usage)

    if(NOT code EQUAL 2 OR at EQUAL -1 OR usage EQUAL -1 OR NOT out STREQUAL "")
        message(SEND_ERROR "zunksoak ${parts}: exit ${code}, stdout '${out}', stderr '${err}'; expected exit 2 and '${expected}'")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()

foreach(help --help -h)
    execute_process(COMMAND "${SOAK}" ${help} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${out}" "usage: zunksoak [--seconds S]" usage)

    if(NOT code EQUAL 0 OR NOT usage EQUAL 0 OR NOT err STREQUAL "")
        message(SEND_ERROR "zunksoak ${help}: exit ${code}, stdout '${out}', stderr '${err}'")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} command-line case(s) failed")
endif()
