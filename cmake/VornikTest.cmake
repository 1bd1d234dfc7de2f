# One way to register a test: a QtTest executable linked to the core, run by CTest.
#   vornik_add_test(NAME <name> SOURCES <files…> [LIBS <targets…>] [INTEGRATION])
# INTEGRATION tests run only as root, after the fixture that prepares D-Bus, udevd and udisksd;
# they read the fixture's verdict from VORNIK_ENV_STATUS and skip with its reason.
function(vornik_add_test)
  cmake_parse_arguments(T "INTEGRATION" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE vornik-core vornik-testsupport Qt6::Test ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env "QT_QPA_PLATFORM=offscreen;VORNIK_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
          "VORNIK_PROBE_HELPER=$<TARGET_FILE:vornik-probe>" ${VORNIK_SANITIZER_ENV})
  if(T_INTEGRATION)
    list(APPEND env "VORNIK_ENV_STATUS=${PROJECT_BINARY_DIR}/integration-env/status")
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED integration-env LABELS integration
                         RUN_SERIAL TRUE)
  else()
    set_tests_properties(${T_NAME} PROPERTIES LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT}
                       SKIP_REGULAR_EXPRESSION "SKIP   :")
endfunction()
