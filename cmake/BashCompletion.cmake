# Where bash-completion loads a command's completion on demand: the folder
# its pkg-config file names, moved into this build's prefix (so a /usr/local
# install stays in /usr/local, where bash-completion also looks), else the
# usual place under the prefix.
set(ZEPHRA_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
if(PKG_CONFIG_FOUND AND NOT WIN32)
    pkg_get_variable(completions_dir bash-completion completionsdir)
    pkg_get_variable(completions_prefix bash-completion prefix)
    if(completions_dir AND completions_prefix
       AND completions_dir MATCHES "^${completions_prefix}/(.+)$")
        set(ZEPHRA_BASH_COMPLETION_DIR ${CMAKE_MATCH_1})
    endif()
endif()

# Installs `file` as the completion of `command`.
function(zephra_add_bash_completion command file)
    if(NOT WIN32)
        install(FILES ${file} DESTINATION ${ZEPHRA_BASH_COMPLETION_DIR} RENAME ${command})
    endif()
endfunction()
