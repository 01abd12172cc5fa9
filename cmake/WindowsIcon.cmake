# zephra_windows_icon(<xpm> <ico>)
#
# Draws the Windows icon file from the window icon at build time with
# ImageMagick: the 32-pixel original and the sizes Explorer and the taskbar
# ask for, scaled by sampling (no smoothing, no new colours) like the Linux
# launcher icons.
find_program(ZEPHRA_CONVERT convert)
if(NOT ZEPHRA_CONVERT)
    message(FATAL_ERROR "The Windows icon needs ImageMagick's convert (Debian package imagemagick)")
endif()

function(zephra_windows_icon xpm ico)
    set(sizes)
    foreach(size 16 24 48 64 256)
        list(APPEND sizes "(" -clone 0 -sample ${size}x${size} ")")
    endforeach()
    add_custom_command(OUTPUT ${ico}
        COMMAND ${ZEPHRA_CONVERT} ${xpm} ${sizes} ${ico}
        DEPENDS ${xpm}
        COMMENT "Drawing the Windows icon"
        VERBATIM)
endfunction()
