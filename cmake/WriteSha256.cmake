# Writes FILE.sha256 beside FILE as sha256sum writes it, "<hash>  <name>",
# to publish with the file: cmake -DFILE=path -P cmake/WriteSha256.cmake
file(SHA256 "${FILE}" hash)
get_filename_component(name "${FILE}" NAME)
file(WRITE "${FILE}.sha256" "${hash}  ${name}\n")
