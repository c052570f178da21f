# Writes the C++ source that embeds the ROM patch: cmake -DPATCH=<file> -DDIGEST=<file> -DOUT=<file> -P
# The digest file holds the XXH3-64 digest of the retail image the patch applies to, in hex. When
# either file is missing, the patch embedded is empty and the converter declines every image.
# (-DCONTENTS=<text>, the files' checksums when the build was configured, is not read here: it
# changes the command when they change.)
set(bytes "")
set(size 0)
set(digest "0")
if(EXISTS "${PATCH}" AND EXISTS "${DIGEST}")
  file(READ "${DIGEST}" digest_text)
  string(STRIP "${digest_text}" digest_text)
  string(REGEX REPLACE "^0[xX]" "" digest_text "${digest_text}")
  if(NOT digest_text MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "${DIGEST}: expected the retail image's XXH3-64 digest in hex, found \"${digest_text}\"")
  endif()
  # More than 16 digits (a 128-bit digest, say) would not fit: the compiler only warns and keeps
  # the low 64 bits, and no image would ever match the digest built in.
  string(REGEX REPLACE "^0+([0-9a-fA-F])" "\\1" value_text "${digest_text}")
  string(LENGTH "${value_text}" digits)
  if(digits GREATER 16)
    message(FATAL_ERROR "${DIGEST}: \"${digest_text}\" is not a 64-bit value (more than 16 hex digits); expected "
                        "the retail image's XXH3-64 digest")
  endif()
  set(digest "0x${value_text}")
  file(SIZE "${PATCH}" size)
  file(READ "${PATCH}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Line breaks keep the generated file readable by compilers and editors.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
endif()
file(WRITE "${OUT}.tmp" "// Generated from the ROM patch file; do not edit.\n#include <cstddef>\n#include <cstdint>\n"
  "extern \"C\" const uint8_t sv_rom_patch[] = {\n${bytes}0};\n"
  "extern \"C\" const size_t sv_rom_patch_size = ${size};\n"
  "extern \"C\" const uint64_t sv_rom_patch_retail_digest = ${digest}ull;\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
