# Read by cpack as it packs: the package's version is the build's, in
# Debian's form (cmake/BuildVersion.cmake writes both).
include(${CPACK_VELKO_VERSION_FILE})
set(CPACK_PACKAGE_VERSION ${VELKO_DEBIAN_VERSION})
