# foveal's GNOME Shell extension (extensions/gnome-shell/focused-window@foveal),
# put together in the build tree as GNOME Shell loads it: the shared core and
# one entry with its metadata. GNOME Shell 43 and 44 load extensions through
# their legacy importer and 45 and later only as ES modules, and both look
# for the same file name, extension.js: one folder cannot hold both entries.
# The entry is the one for the GNOME Shell installed where foveal is built
# (43 on Debian 12, and without any GNOME Shell), unless
# FOVEAL_GNOME_SHELL_ENTRY says which.
set(FOVEAL_GNOME_SHELL_ENTRY "" CACHE STRING
  "Which GNOME Shell the extension's entry is for: 43 (legacy imports) or 45 (ES modules); empty: the installed one's")
set(FOVEAL_GNOME_SHELL_EXTENSION_UUID focused-window@foveal)
set(FOVEAL_GNOME_SHELL_EXTENSION_DIR ${PROJECT_BINARY_DIR}/gnome-shell/extensions/${FOVEAL_GNOME_SHELL_EXTENSION_UUID})

function(foveal_gnome_shell_entry result)
  set(entry "${FOVEAL_GNOME_SHELL_ENTRY}")
  if("${entry}" STREQUAL "")
    set(entry 43)
    find_program(FOVEAL_GNOME_SHELL_PROGRAM gnome-shell)
    if(FOVEAL_GNOME_SHELL_PROGRAM)
      execute_process(COMMAND ${FOVEAL_GNOME_SHELL_PROGRAM} --version OUTPUT_VARIABLE version ERROR_QUIET
        RESULT_VARIABLE status TIMEOUT 10)
      if(status EQUAL 0 AND version MATCHES "GNOME Shell ([0-9]+)" AND CMAKE_MATCH_1 GREATER_EQUAL 45)
        set(entry 45)
      endif()
    endif()
  endif()
  if(NOT entry MATCHES "^(43|45)$")
    message(FATAL_ERROR "FOVEAL_GNOME_SHELL_ENTRY is 43 or 45, not '${entry}'")
  endif()
  set(${result} ${entry} PARENT_SCOPE)
endfunction()

foveal_gnome_shell_entry(FOVEAL_GNOME_SHELL_EXTENSION_ENTRY)
set(source ${PROJECT_SOURCE_DIR}/extensions/gnome-shell/${FOVEAL_GNOME_SHELL_EXTENSION_UUID})
# A stale entry from an earlier choice must not stay behind.
file(REMOVE_RECURSE ${FOVEAL_GNOME_SHELL_EXTENSION_DIR})
foreach(file focusedWindow.js shell-${FOVEAL_GNOME_SHELL_EXTENSION_ENTRY}/extension.js
        shell-${FOVEAL_GNOME_SHELL_EXTENSION_ENTRY}/metadata.json)
  get_filename_component(name ${file} NAME)
  # Copied at configure time, and copied again whenever the source changes.
  configure_file(${source}/${file} ${FOVEAL_GNOME_SHELL_EXTENSION_DIR}/${name} COPYONLY)
endforeach()
unset(source)
message(STATUS "foveal: the GNOME Shell extension's entry is for GNOME Shell ${FOVEAL_GNOME_SHELL_EXTENSION_ENTRY}")
