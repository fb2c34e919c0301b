# cmake -DHEX_FILE=firmware.hex -DOUTPUT_FILE=BuiltInImageData.cpp -P EmbedFirmwareHex.cmake
# Writes the lines of the HEX file as kBuiltInImageLines, one string a line.
file(READ ${HEX_FILE} content)
# Only record lines of upper-case hex digits: nothing in them
# needs escaping in C++, and a damaged file stops the build here.
if(NOT content MATCHES "^(:[0-9A-F]+\n)+$")
  message(FATAL_ERROR "${HEX_FILE}: every line must be ':' and upper-case hex digits")
endif()
string(REGEX REPLACE "\n$" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(body "")
foreach(line IN LISTS lines)
  string(APPEND body "    \"${line}\",\n")
endforeach()

set(source "// Generated from ${HEX_FILE} at build time; edit that file instead.
#include \"image/BuiltInImage.h\"

const char* const kBuiltInImageLines[] = {
${body}};
const int kBuiltInImageLineCount = static_cast<int>(sizeof kBuiltInImageLines / sizeof kBuiltInImageLines[0]);
")
file(WRITE ${OUTPUT_FILE} "${source}")
