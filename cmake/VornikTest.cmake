# One way to register a test: a QtTest executable linked to the core, run by CTest.
#   vornik_add_test(NAME <name> SOURCES <files…> [LIBS <targets…>] [INTEGRATION])
# INTEGRATION tests run only as root, after the fixture that prepares D-Bus, udevd and udisksd;
# they read the fixture's verdict from VORNIK_ENV_STATUS and skip with its reason.
#
# Tests run in parallel (scripts/test passes -j). Integration tests share the system's disk
# service, its loop devices and the test user, so they take the "integration-env" lock and run
# one at a time, beside tests that need none of it.

# Test code is compiled without optimisation: it is most of the build, and nothing it measures
# depends on its own speed (the code under test keeps the tree's optimisation). Each test reuses
# one of two precompiled headers, chosen by whether it links the user interface: the Qt modules
# a test links decide what QTEST_MAIN expands to, so the header must be built with the same ones.
function(vornik_test_code target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
endfunction()

function(vornik_add_test)
  cmake_parse_arguments(T "INTEGRATION" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE vornik-core vornik-testsupport Qt6::Test ${T_LIBS})
  vornik_test_code(${T_NAME})
  set(flavour core)
  foreach(lib IN ITEMS vornik-app vornik-ui vornik-uiplugin vornik-popover vornik-shell)
    if(lib IN_LIST T_LIBS)
      set(flavour app)
    endif()
  endforeach()
  if(flavour STREQUAL "app")
    # Qt Quick for every test of the application, so one precompiled header fits them all.
    target_link_libraries(${T_NAME} PRIVATE Qt6::Quick Qt6::QuickControls2)
    if("vornik-ui" IN_LIST T_LIBS OR "vornik-uiplugin" IN_LIST T_LIBS OR "vornik-popover" IN_LIST T_LIBS)
      # The pages linked in: the application's code beside them, as the executable gives it.
      target_link_libraries(${T_NAME} PRIVATE vornik-shell)
    elseif("vornik-shell" IN_LIST T_LIBS)
      # The shell opens the pages library, as the application does.
      vornik_hosts_pages(${T_NAME})
    endif()
  endif()
  if(VORNIK_PCH)
    target_precompile_headers(${T_NAME} REUSE_FROM vornik-testpch-${flavour})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env "QT_QPA_PLATFORM=offscreen;VORNIK_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
          "VORNIK_PROBE_HELPER=$<TARGET_FILE:vornik-probe>" "VORNIK_PAGES_LIBRARY=$<TARGET_FILE:vornik-pages>"
          ${VORNIK_SANITIZER_ENV})
  if(T_INTEGRATION)
    list(APPEND env "VORNIK_ENV_STATUS=${PROJECT_BINARY_DIR}/integration-env/status")
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED integration-env LABELS integration
                         RESOURCE_LOCK integration-env)
  else()
    set_tests_properties(${T_NAME} PROPERTIES LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT}
                       SKIP_REGULAR_EXPRESSION "SKIP   :")
endfunction()
