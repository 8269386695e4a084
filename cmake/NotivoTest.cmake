include(GoogleTest)

# notivo_add_test(NAME SOURCES ... LIBS ... [INTEIRO]): one GoogleTest binary, run with the same locale,
# clock zone and a headless Qt platform. Each case is its own ctest test, unless INTEIRO: then the binary
# runs once as a whole (suites that build a database once for all their cases).
function(notivo_add_test name)
  cmake_parse_arguments(ARG "INTEIRO" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE NOTIVO_REFERENCE_DIR="${NOTIVO_REFERENCE_DIR}"
                                             NOTIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(_env "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=America/Sao_Paulo")
  if(ARG_INTEIRO)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${_env}")
  endif()
endfunction()
