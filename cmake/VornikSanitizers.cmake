# The whole tree under a sanitizer, for scripts/test --sanitize and --tsan:
#   -DVORNIK_SANITIZE=address  AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
#                              every report fatal
#   -DVORNIK_SANITIZE=thread   ThreadSanitizer
# Tests get the runtime options and the suppressions of tests/sanitizers/ in their environment;
# the programs they start inherit them. Qt and the system libraries stay uninstrumented.
set(VORNIK_SANITIZE "" CACHE STRING "Build everything under a sanitizer: address (with undefined) or thread")
set(VORNIK_SANITIZER_ENV "")
if(VORNIK_SANITIZE STREQUAL "")
  return()
endif()

set(suppressions ${PROJECT_SOURCE_DIR}/tests/sanitizers)
if(VORNIK_SANITIZE STREQUAL "address")
  # Without "function": clang 14 cannot emit that check's prologue data in coroutine frames
  # ("Cannot represent a difference across sections").
  set(flags -fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=all)
  # Qt is built without frame pointers: only the slow unwinder follows an allocation through
  # Qt's frames, so that a leak report shows where it began and a suppression can name Qt's own
  # path instead of a frame as broad as QImageData::create. It roughly doubles a test's time.
  set(VORNIK_SANITIZER_ENV
      "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0"
      "LSAN_OPTIONS=suppressions=${suppressions}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${suppressions}/ubsan.supp")
elseif(VORNIK_SANITIZE STREQUAL "thread")
  set(flags -fsanitize=thread)
  set(VORNIK_SANITIZER_ENV
      "TSAN_OPTIONS=second_deadlock_stack=1:suppressions=${suppressions}/tsan.supp:print_suppressions=0")
else()
  message(FATAL_ERROR "VORNIK_SANITIZE is address or thread, not '${VORNIK_SANITIZE}'")
endif()
# Line tables are all a sanitizer's report needs (file and line of each frame); full debug
# information, for a debugger, is in the plain tree. It makes this tree's build 15 % shorter.
add_compile_options(${flags} -fno-omit-frame-pointer -gline-tables-only)
add_link_options(${flags})
if(VORNIK_SANITIZE STREQUAL "thread")
  # Every program of this tree starts children through a clone ThreadSanitizer can follow.
  add_library(vornik-tsan-clone OBJECT ${suppressions}/tsanclone.c)
  link_libraries(vornik-tsan-clone)
endif()
# The fuzz targets run under AddressSanitizer and UndefinedBehaviorSanitizer in every tree already.
set(VORNIK_FUZZ OFF CACHE BOOL "Build the fuzz targets and run each for a while as a test" FORCE)
