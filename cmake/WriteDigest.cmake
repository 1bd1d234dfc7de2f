# Writes the digest of FILE ("<hex>  <name>", as sha256sum does) into FOLDER/<name>.sha256: the
# digest the statistics' integrity check compares the running executable with. FOLDER is the
# program's library folder (lib/vornik beside bin/), where the check looks.
#   cmake -DFILE=<path> -DFOLDER=<folder> -P WriteDigest.cmake
file(SHA256 "${FILE}" digest)
get_filename_component(name "${FILE}" NAME)
cmake_path(NORMAL_PATH FOLDER)
file(MAKE_DIRECTORY "${FOLDER}")
file(WRITE "${FOLDER}/${name}.sha256" "${digest}  ${name}\n")
