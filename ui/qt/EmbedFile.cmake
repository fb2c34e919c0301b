# cmake -DINPUT_FILE=x.png -DOUTPUT_FILE=x.cpp -DSYMBOL=kName -P EmbedFile.cmake
# Writes the file's bytes as `extern const unsigned char SYMBOL[]` and its size
# as `extern const unsigned SYMBOL##Size`.
file(READ ${INPUT_FILE} content HEX)
string(LENGTH "${content}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT_FILE} "// Generated from ${INPUT_FILE} at build time; edit that file instead.
extern const unsigned char ${SYMBOL}[] = {
    ${bytes}};
extern const unsigned ${SYMBOL}Size = ${size};
")
