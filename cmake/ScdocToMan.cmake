# cmake -DSCDOC=<scdoc> -DINPUT=<page.scd> -DOUTPUT=<page> -P ScdocToMan.cmake
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "scdoc failed on ${INPUT}")
endif()
