include(${CMAKE_CURRENT_LIST_DIR}/LinkGraph.cmake)

# farview_add_library(name SOURCES ... LINKS ...)
# A deliverable or support library. Headers are included as "<lib>/Header.h"
# from the top of the tree.
function(farview_add_library name)
  cmake_parse_arguments(ARG "STATIC" "" "SOURCES;LINKS" ${ARGN})
  if(ARG_STATIC)
    add_library(${name} STATIC ${ARG_SOURCES})
  else()
    add_library(${name} SHARED ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# farview_add_test(name LABEL lib SOURCES ... LINKS ...)
# One GoogleTest program; every test it holds carries the label of the library
# it tests, so `ctest -L <lib>` runs that library's tests alone.
function(farview_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LINKS" ${ARGN})
  if(NOT FARVIEW_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL}
               ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# Walks every deliverable's direct links and stops the configure step when one
# links a deliverable that its entry does not allow.
# The program's own code sits in the static library farview_app, so its links
# count as the program's.
function(farview_check_link_graph)
  foreach(lib IN LISTS FARVIEW_DELIVERABLES)
    set(targets ${lib})
    if(lib STREQUAL "farview")
      list(APPEND targets farview_app)
    endif()
    foreach(target IN LISTS targets)
      if(TARGET ${target})
        get_target_property(links ${target} LINK_LIBRARIES)
        if(NOT links)
          set(links "")
        endif()
        farview_forbidden_links(${lib} "${links}" bad)
        if(bad)
          message(FATAL_ERROR "Link graph: ${lib} (${target}) may not link ${bad}")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# farview_deliverable(name [STATIC] [SUBDIRS a b ...] LINKS ...)
# A library whose sources are every .cpp in its folder and its area
# sub-folders; its tests are every .cpp below tests/, built into one program
# labelled with the library's name. Nothing is built while the folder holds no
# source yet.
function(farview_deliverable name)
  cmake_parse_arguments(ARG "STATIC" "" "LINKS;TEST_LINKS" ${ARGN})
  # Sources sit in the library's folder and its area sub-folders; tests/ is
  # the test program's.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/tests/")
  if(NOT sources)
    return()
  endif()
  # While the tree grows, a deliverable that has no code yet is left out of the
  # links; the link-graph check still sees every edge that exists.
  set(links "")
  foreach(dep IN LISTS ARG_LINKS)
    if(dep IN_LIST FARVIEW_DELIVERABLES AND NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND links ${dep})
  endforeach()
  set(ARG_LINKS ${links})
  if(ARG_STATIC)
    farview_add_library(${name} STATIC SOURCES ${sources} LINKS ${ARG_LINKS})
  else()
    farview_add_library(${name} SOURCES ${sources} LINKS ${ARG_LINKS})
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  # Modules the tests load by name are built apart.
  list(FILTER tests EXCLUDE REGEX "/tests/plugins/")
  if(tests)
    farview_add_test(${name}_tests LABEL ${name} SOURCES ${tests} LINKS ${name} testsupport ${ARG_TEST_LINKS})
  endif()
endfunction()
