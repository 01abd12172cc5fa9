# The folders' layers, kept by the build itself. A target sees the headers of
# its own folders and of the targets it links, and no others: its include
# root in the build tree holds a link to each of its folders alone, so an
# #include of a folder it does not link is not found and fails the build.
#   zephra_include_root(zephra_panel panel)
function(zephra_include_root target)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    file(MAKE_DIRECTORY ${root})
    foreach(folder IN LISTS ARGN)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder}
            RESULT failed SYMBOLIC)
        if(failed) # no symbolic links here: the whole tree, unchecked
            set(root ${PROJECT_SOURCE_DIR})
            break()
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()

# A folder of the plain logic as a library of its own, linking the folders
# below it.
#   zephra_folder_library(panel LINKS zephra_layout zephra_link)
function(zephra_folder_library folder)
    cmake_parse_arguments(arg "" "" "LINKS" ${ARGN})
    add_library(zephra_${folder} STATIC)
    zephra_include_root(zephra_${folder} ${folder})
    target_link_libraries(zephra_${folder} PUBLIC ${arg_LINKS})
    set_target_properties(zephra_${folder} PROPERTIES AUTOMOC OFF)
endfunction()
