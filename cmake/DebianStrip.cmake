# Run by CPack on the staging folder before packing: strips the programs as
# Debian's dh_strip does, with the .comment and .note sections that a plain
# strip would leave.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(program ${programs})
    execute_process(COMMAND ${CPACK_ZEPHRA_STRIP} --remove-section=.comment --remove-section=.note
                            --strip-unneeded ${program}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "strip failed on ${program}")
    endif()
endforeach()
