# Writes FILE.sha256 ("<hex>  <name>", as sha256sum does) beside FILE: the digest the
# statistics' integrity check compares the running executable with.
#   cmake -DFILE=<path> -P WriteDigest.cmake
file(SHA256 "${FILE}" digest)
get_filename_component(name "${FILE}" NAME)
file(WRITE "${FILE}.sha256" "${digest}  ${name}\n")
