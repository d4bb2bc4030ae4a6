# Test: installs the desktop files, the user guide and the language folders
# into a fresh prefix whose path holds a blank, then checks them as the
# desktop and a reader would see them. Expects BUILD_DIR and WORK_DIR.

function(fail what)
    message(FATAL_ERROR "${what}")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/Telvo App")
foreach(component telvo-desktop telvo-guide telvo-translations)
    execute_process(
        COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${component} --prefix ${prefix}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(status)
        fail("installing ${component} failed: ${output}")
    endif()
endforeach()

set(entry "${prefix}/share/applications/telvo.desktop")
set(icon "${prefix}/share/icons/hicolor/48x48/apps/telvo.png")
set(rule "${prefix}/share/doc/telvo/70-telvo-meter.rules")
set(guide "${prefix}/UserGuide.pdf")
# The language folders sit beside the program, where it looks for them.
set(german "${prefix}/1031/telvo.txt")
set(polish "${prefix}/1045/telvo.txt")
foreach(file "${entry}" "${icon}" "${rule}" "${guide}" "${german}" "${polish}")
    if(NOT EXISTS "${file}")
        fail("not installed: ${file}")
    endif()
endforeach()

# The entry: valid, without warnings, and pointing at this prefix.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} "${entry}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status OR NOT output STREQUAL "")
    fail("desktop-file-validate rejects the entry:\n${output}")
endif()
file(STRINGS "${entry}" exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=\"${prefix}/telvo\"")
    fail("the entry does not start the installed program: ${exec}")
endif()
file(STRINGS "${entry}" iconLine REGEX "^Icon=")
if(NOT iconLine STREQUAL "Icon=${icon}")
    fail("the entry's icon is not the installed one: ${iconLine}")
endif()

# The icon: a PNG of 48 x 48 pixels (signature, then the IHDR width and height).
file(READ "${icon}" header HEX LIMIT 24)
string(SUBSTRING "${header}" 0 16 signature)
string(SUBSTRING "${header}" 32 16 size)
if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT size STREQUAL "0000003000000030")
    fail("the icon is not a 48 x 48 PNG: ${header}")
endif()

# The udev rule: the bridge by its USB ids and by its driver, access for
# the seat's user.
file(STRINGS "${rule}" ruleLines REGEX "^[^#]")
if(NOT ruleLines MATCHES "SUBSYSTEM==\"tty\"" OR NOT ruleLines MATCHES "ATTRS{idVendor}==\"10c4\""
   OR NOT ruleLines MATCHES "ATTRS{idProduct}==\"ea60\"" OR NOT ruleLines MATCHES "DRIVERS==\"cp210x\""
   OR NOT ruleLines MATCHES "TAG\\+=\"uaccess\"")
    fail("the udev rule does not match the bridge or grant access: ${ruleLines}")
endif()

# The guide: a PDF whose text a reader can extract, from first to last part.
find_program(PDFTOTEXT pdftotext REQUIRED)
execute_process(COMMAND ${PDFTOTEXT} -layout "${guide}" -
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
if(status)
    fail("pdftotext cannot read the guide: ${errors}")
endif()
foreach(expected "TELVO Cholesterol Meter" "Allowing your user to use serial devices"
                 "usermod -aG dialout" "Meter Device Connected" "Transfer done. Received"
                 "telvo-meter-sim --app DIR --com N" "TELVORaw.txt" "Permission denied"
                 "Where things are")
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
        fail("the guide's text lacks \"${expected}\"")
    endif()
endforeach()
message(STATUS "desktop files and user guide installed and checked in ${prefix}")
