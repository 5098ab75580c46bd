# Runs PROGRAM with ARGS (a list) and passes if it exits 0 and its standard
# output matches EXPECT. Run with cmake -P.
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGS} exited with ${result}:\n${output}${errors}")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "${PROGRAM} ${ARGS} printed no match for '${EXPECT}':\n${output}")
endif()
