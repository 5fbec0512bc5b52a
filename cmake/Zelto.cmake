# Adds every folder below ROOT that holds a CMakeLists.txt, shallowest first,
# without descending into a folder that was added (it adds its own children).
function(zelto_add_subdirectories root)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  set(added "")
  foreach(l IN LISTS lists)
    get_filename_component(dir ${l} DIRECTORY)
    if(dir STREQUAL "tests/support")
      continue()
    endif()
    set(skip FALSE)
    foreach(a IN LISTS added)
      string(FIND "${dir}/" "${a}/" pos)
      if(pos EQUAL 0)
        set(skip TRUE)
      endif()
    endforeach()
    if(NOT skip)
      add_subdirectory(${dir})
      list(APPEND added ${dir})
    endif()
  endforeach()
endfunction()

set(ZELTO_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# zelto_add_library(name [SHARED] SOURCES ... [LIBS ...])
function(zelto_add_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;LIBS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ZELTO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# zelto_add_program(name SOURCES ... [LIBS ...]) builds into the program folder.
function(zelto_add_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ZELTO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# zelto_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable, one CTest entry; Qt runs offscreen.
function(zelto_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${ZELTO_WARNINGS})
  target_link_libraries(${name} PRIVATE zelto_testsupport ${A_LIBS})
  target_compile_definitions(${name} PRIVATE
    ZELTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZELTO_PROGRAM_DIR_BUILD="${ZELTO_PROGRAM_DIR}"
    ZELTO_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  add_test(NAME ${name} COMMAND ${name})
  # The timeout only ends a hang: under the sanitizers a loaded machine runs the window tests
  # several times slower than an idle one (the archive client's took 658 s at a load of 50 on
  # 8 cores), so no test gets less than half an hour. The longest start first, so that a run
  # without earlier timings does not leave them to the end.
  if(NOT A_TIMEOUT OR A_TIMEOUT LESS 1800)
    set(A_TIMEOUT 1800)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} COST ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZELTO_TEST=1"
    LABELS "${A_LABELS}")
endfunction()
