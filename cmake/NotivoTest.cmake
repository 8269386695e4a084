include(GoogleTest)

# notivo_add_test(NAME SOURCES ... LIBS ...): one GoogleTest binary, every case registered with ctest,
# always run with the same locale, clock zone and a headless Qt platform.
function(notivo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE NOTIVO_REFERENCE_DIR="${NOTIVO_REFERENCE_DIR}"
                                             NOTIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=America/Sao_Paulo"
  )
endfunction()
