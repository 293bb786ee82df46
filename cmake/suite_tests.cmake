# One ctest test per GoogleTest suite of a test executable. Each suite runs in a process of its
# own (--gtest_filter=Suite.*), so a run pays the start-up of a large sanitizer binary once per
# suite instead of once per test. The suites are listed from the built binary after each link
# (as gtest_discover_tests does for single tests); `ctest -R Suite` picks suites by name, and
# the binary's own --gtest_filter picks single tests.
function(quorbel_suite_tests target prefix)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "CTEST_FILE=${list_file}" -D "TEST_PREFIX=${prefix}"
            -P "${CMAKE_SOURCE_DIR}/cmake/suite_tests_list.cmake"
    BYPRODUCTS "${list_file}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
