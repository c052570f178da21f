# Helpers that keep every subsystem's CMake file short.

# sv_add_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [PRIVATE_INCLUDES <dirs>...])
# A static library from every source under src/, with include/ as its public headers.
function(sv_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;PRIVATE_INCLUDES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                       PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src" ${ARG_PRIVATE_INCLUDES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# sv_add_gtest(<name> SOURCES <files>... [LIBS <targets>...] [LABELS <labels>...])
# One GoogleTest executable; its cases are registered with CTest one by one. Labels: `cpu` (the
# default), `gpu`, and `threads` with `cpu` for the suites the ThreadSanitizer pass runs.
function(sv_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels cpu)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  sv_test_target(${name} ${labels})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  # The labels are set by a file CTest reads after the discovered tests: through the discovery's
  # PROPERTIES, a list of labels would fall apart into separate property names.
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_file}" "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
endfunction()

# sv_test_target(<target> <labels>...)
# Records that the tests of <target> carry <labels>: the target `tests_<label>` builds every
# executable that `ctest -L <label>` runs (tests/CMakeLists.txt makes these targets), so that a
# pass over one label builds nothing else. sv_add_gtest calls it; call it for tests added with
# add_test.
function(sv_test_target target)
  foreach(label ${ARGN})
    set_property(GLOBAL APPEND PROPERTY SV_TEST_TARGETS_${label} ${target})
    set_property(GLOBAL APPEND PROPERTY SV_TEST_LABELS ${label})
  endforeach()
endfunction()
