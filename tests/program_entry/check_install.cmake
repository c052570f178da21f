# `cmake --install` of the build into a fresh prefix: the program, its icon and its desktop entry,
# each where the desktop looks for it, and the entry valid by the freedesktop.org rules.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DVALIDATE=<desktop-file-validate>
#         -DVERSION=<version text> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()

set(program "${PREFIX}/bin/starwatch")
set(icon "${PREFIX}/share/icons/hicolor/256x256/apps/starwatch-native.png")
set(entry "${PREFIX}/share/applications/starwatch-native.desktop")

# The program runs from where it was put.
execute_process(COMMAND "${program}" --version RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "Starwatch Native ${VERSION}\n")
  message(FATAL_ERROR "${program} --version: status ${status}, printed '${out}${err}'")
endif()

# The icon: a PNG of 256 x 256 pixels, as its folder says.
if(NOT EXISTS "${icon}")
  message(FATAL_ERROR "no icon at ${icon}")
endif()
file(READ "${icon}" header LIMIT 24 HEX)
# The signature, the IHDR chunk's length and name, then its width and height.
if(NOT header STREQUAL "89504e470d0a1a0a0000000d494844520000010000000100")
  message(FATAL_ERROR "${icon} is not a 256x256 PNG (header ${header})")
endif()

# The entry: valid, starting the installed program by its name, with the installed icon's name.
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate ${entry}: status ${status}\n${out}${err}")
endif()
file(STRINGS "${entry}" lines)
foreach(expected "Exec=starwatch %f" "Icon=starwatch-native")
  list(FIND lines "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${entry} has no line '${expected}'")
  endif()
endforeach()
message(STATUS "installed: ${program}, ${icon}, ${entry}")
