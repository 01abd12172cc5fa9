# zephra_add_man_page(<name> <section> <scdoc source>)
#
# Turns an scdoc source (relative to the calling folder) into the roff page
# <name>.<section>.gz at build time and installs it to share/man/man<section>.
# scdoc dates the page from SOURCE_DATE_EPOCH when it is set.
#
# A build for Windows, or any cross build, makes no man pages: they belong to
# the Debian package, which is built natively.

if(WIN32 OR CMAKE_CROSSCOMPILING)
    function(zephra_add_man_page name section source)
    endfunction()
    return()
endif()

find_program(ZEPHRA_SCDOC scdoc)
find_program(ZEPHRA_GZIP gzip)
if(NOT ZEPHRA_SCDOC OR NOT ZEPHRA_GZIP)
    message(FATAL_ERROR "The man pages need scdoc and gzip (Debian packages scdoc and gzip)")
endif()

# Compresses <input> into <output> (gzip -n -9) at build time.
function(zephra_gzip input output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DGZIP=${ZEPHRA_GZIP} -DINPUT=${input} -DOUTPUT=${output}
                -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
        DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake)
endfunction()

function(zephra_add_man_page name section source)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${name}.${section})
    set(input ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DSCDOC=${ZEPHRA_SCDOC} -DINPUT=${input} -DOUTPUT=${page}
                -P ${PROJECT_SOURCE_DIR}/cmake/ScdocToMan.cmake
        DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/ScdocToMan.cmake
        COMMENT "Writing the man page ${name}(${section})")
    zephra_gzip(${page} ${page}.gz)
    add_custom_target(man-${name} ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
