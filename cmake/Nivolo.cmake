# Helpers shared by every module's CMakeLists.txt.
#
# Headless modules are static libraries (shared in the sanitizer build) collected by the interface library nivolo_core, which
# everything else links. Sources are listed, not globbed.
#
#   nivolo_module(NAME foundation [PUBLIC targets...] [PRIVATE targets...] SOURCES files...)
#     defines the static library nvl_<NAME> and adds it to nivolo_core. PUBLIC names the modules
#     whose headers this module's headers include; a wrapped C library goes under PRIVATE of its one
#     owner, so that no other module sees its headers.
#
#   nivolo_add_test(NAME tst_x LABEL unit|integration|ui SOURCES files... [LINK targets...])
#     a Qt Test executable registered with CTest; links nivolo_core unless LINK is given. It runs
#     through cmake/run-isolated-test.sh, in a HOME, XDG folders and container of its own.

set_property(GLOBAL PROPERTY NIVOLO_CORE_MODULES "")

# The sanitizer build links the modules as shared libraries: its instrumented code and data are
# several times larger, and a copy in every test program would fill the disk.
if(NIVOLO_SANITIZE)
  set(NIVOLO_MODULE_LIBRARY_TYPE SHARED)
else()
  set(NIVOLO_MODULE_LIBRARY_TYPE STATIC)
endif()

function(nivolo_module)
  cmake_parse_arguments(M "" "NAME" "PUBLIC;PRIVATE;SOURCES" ${ARGN})
  if(NOT M_SOURCES)
    message(FATAL_ERROR "nivolo_module(${M_NAME}) lists no SOURCES")
  endif()
  add_library(nvl_${M_NAME} ${NIVOLO_MODULE_LIBRARY_TYPE} ${M_SOURCES})
  target_include_directories(nvl_${M_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/src")
  target_link_libraries(nvl_${M_NAME} PUBLIC Qt6::Core ${M_PUBLIC} PRIVATE ${M_PRIVATE})
  set_property(GLOBAL APPEND PROPERTY NIVOLO_CORE_MODULES nvl_${M_NAME})
endfunction()

# KEYRING: the test uses the shared Secret Service of scripts/with-test-servers.sh, so it never runs
# beside another such test, and before the one that locks the keyring for good
# (tests/platform/keychain).
function(nivolo_add_test)
  # PARTS: the test's main is NIVOLO_TEST_PARTS_MAIN (tests/TestParts.h); each part named becomes a
  # ctest entry <NAME>_<part>, and <NAME>_rest runs the functions no part names.
  cmake_parse_arguments(T "KEYRING" "NAME;LABEL" "SOURCES;LINK;PARTS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_LINK)
    set(T_LINK nivolo_core)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LINK})
  target_include_directories(${T_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${T_NAME} PRIVATE
    NIVOLO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    NIVOLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(entries ${T_NAME})
  set(entry_arguments_${T_NAME} "")
  if(T_PARTS)
    set(entries "")
    foreach(part IN LISTS T_PARTS)
      list(APPEND entries ${T_NAME}_${part})
      set(entry_arguments_${T_NAME}_${part} --part ${part})
    endforeach()
    list(JOIN T_PARTS "," named_parts)
    list(APPEND entries ${T_NAME}_rest)
    set(entry_arguments_${T_NAME}_rest --rest ${named_parts})
  endif()
  foreach(entry IN LISTS entries)
    add_test(NAME ${entry} COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/run-isolated-test.sh" $<TARGET_FILE:${T_NAME}>
      ${entry_arguments_${entry}})
    set_tests_properties(${entry} PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
    if(T_KEYRING)
      set_tests_properties(${entry} PROPERTIES RESOURCE_LOCK keyring FIXTURES_REQUIRED keyring)
    endif()
  endforeach()
endfunction()
