# Runs at install time. The application folder is portable, so the menu
# entry can only find the program by the absolute path it is installed to:
# the prefix of this installation (as given to `cmake --install --prefix`),
# without DESTDIR, which only stages the files.
#
# Expects TELVO_DESKTOP_TEMPLATE, TELVO_DESKTOP_STAGING and
# TELVO_DESKTOP_ICON_PATH (relative to the prefix).

get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

# One argument of an Exec line: quoted when it holds a reserved character,
# with ", `, $ and \ escaped inside the quotes, and % doubled.
function(telvo_exec_argument path out)
    set(argument "${path}")
    if(argument MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
        string(REPLACE "\\" "\\\\" argument "${argument}")
        string(REPLACE "\"" "\\\"" argument "${argument}")
        string(REPLACE "`" "\\`" argument "${argument}")
        string(REPLACE "$" "\\$" argument "${argument}")
        set(argument "\"${argument}\"")
    endif()
    string(REPLACE "%" "%%" argument "${argument}")
    set(${out} "${argument}" PARENT_SCOPE)
endfunction()

# A string value of the entry: backslashes and line breaks escaped.
function(telvo_desktop_string text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

telvo_exec_argument("${prefix}/telvo" exec)
telvo_desktop_string("${exec}" TELVO_DESKTOP_EXEC)
telvo_desktop_string("${prefix}/telvo" TELVO_DESKTOP_TRYEXEC)
telvo_desktop_string("${prefix}/${TELVO_DESKTOP_ICON_PATH}" TELVO_DESKTOP_ICON)

configure_file("${TELVO_DESKTOP_TEMPLATE}" "${TELVO_DESKTOP_STAGING}/telvo.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${TELVO_DESKTOP_STAGING}/telvo.desktop")
