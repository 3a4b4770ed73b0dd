# Helpers shared by every module's CMakeLists.txt.
#
# Headless modules are static libraries collected by the interface library nivolo_core, which
# everything else links. A module takes every .cpp/.h in its own folder (not in subfolders).
#
#   nivolo_module(NAME foundation [LINK targets...] [SOURCES extra files...])
#     defines the static library nvl_<NAME> and adds it to nivolo_core.
#
#   nivolo_add_test(NAME tst_x LABEL unit|integration|ui SOURCES files... [LINK targets...])
#     a Qt Test executable registered with CTest; links nivolo_core unless LINK is given.

set_property(GLOBAL PROPERTY NIVOLO_CORE_MODULES "")

function(nivolo_module)
  cmake_parse_arguments(M "" "NAME" "LINK;SOURCES" ${ARGN})
  file(GLOB module_sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(nvl_${M_NAME} STATIC ${module_sources} ${M_SOURCES})
  target_include_directories(nvl_${M_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/src")
  target_link_libraries(nvl_${M_NAME} PUBLIC Qt6::Core ${M_LINK})
  set_property(GLOBAL APPEND PROPERTY NIVOLO_CORE_MODULES nvl_${M_NAME})
endfunction()

function(nivolo_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LINK" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_LINK)
    set(T_LINK nivolo_core)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LINK})
  target_compile_definitions(${T_NAME} PRIVATE
    NIVOLO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    NIVOLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
endfunction()
