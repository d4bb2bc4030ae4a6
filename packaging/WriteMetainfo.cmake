# Runs at build time, once the screenshots are made: writes the AppStream
# metainfo from its template with each screenshot's size read from the
# picture itself, so the metadata describes the pictures this build made.
#
# Expects TEMPLATE, OUTPUT, SHOTS (the folder of the pictures) and the
# template's other values: PROJECT_VERSION, TELVO_PROJECT_URL,
# TELVO_SCREENSHOT_URL.

# A PNG's width and height are the first two numbers of its IHDR chunk,
# after the 8-byte signature and the chunk's length and type.
function(png_size file widthVar heightVar)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "screenshot missing: ${file}")
    endif()
    file(READ "${file}" header HEX LIMIT 24)
    string(SUBSTRING "${header}" 0 16 signature)
    if(NOT signature STREQUAL "89504e470d0a1a0a")
        message(FATAL_ERROR "not a PNG picture: ${file}")
    endif()
    string(SUBSTRING "${header}" 32 8 width)
    string(SUBSTRING "${header}" 40 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    set(${widthVar} ${width} PARENT_SCOPE)
    set(${heightVar} ${height} PARENT_SCOPE)
endfunction()

png_size("${SHOTS}/main.png" TELVO_SHOT_MAIN_WIDTH TELVO_SHOT_MAIN_HEIGHT)
png_size("${SHOTS}/history.png" TELVO_SHOT_HISTORY_WIDTH TELVO_SHOT_HISTORY_HEIGHT)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
