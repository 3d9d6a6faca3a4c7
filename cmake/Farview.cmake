include(${CMAKE_CURRENT_LIST_DIR}/LinkGraph.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LayerCheck.cmake)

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
  # Tests that replay the fuzzers' kept inputs read them from the source tree.
  target_compile_definitions(${name} PRIVATE FARVIEW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL}
               ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  farview_apply_test_locks(${name})
endfunction()

# farview_test_lock(lock PATTERNS regex ...)
# The tests whose full names (Suite.Test) match a pattern, in any test
# program, carry the ctest resource lock `lock`: ctest never runs two of them
# at once. For names the program itself fixes and shares between processes,
# such as a named lock, where a test of its own name would not test the
# program. Declared before the test programs (cmake/TestLocks.cmake).
function(farview_test_lock lock)
  cmake_parse_arguments(ARG "" "" "PATTERNS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY FARVIEW_TEST_LOCKS ${lock})
  set_property(GLOBAL PROPERTY FARVIEW_TEST_LOCK_${lock} ${ARG_PATTERNS})
endfunction()

# The tests of a program are only known when ctest discovers them, so the
# locks are set by a script that ctest reads after the discovery's own: it
# walks the list of discovered names and gives each its locks at once.
function(farview_apply_test_locks name)
  get_property(locks GLOBAL PROPERTY FARVIEW_TEST_LOCKS)
  if(NOT locks)
    return()
  endif()
  set(script "foreach(test IN LISTS ${name}_TESTS)\n  set(locks \"\")\n")
  foreach(lock IN LISTS locks)
    get_property(patterns GLOBAL PROPERTY FARVIEW_TEST_LOCK_${lock})
    foreach(pattern IN LISTS patterns)
      string(APPEND script "  if(test MATCHES [==[${pattern}]==])\n    list(APPEND locks ${lock})\n  endif()\n")
    endforeach()
  endforeach()
  string(APPEND script "  if(locks)\n    list(REMOVE_DUPLICATES locks)\n"
                       "    set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK \"\${locks}\")\n"
                       "  endif()\nendforeach()\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake)
  file(WRITE ${file} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# Walks every deliverable's direct links and stops the configure step when one
# links a deliverable that its entry does not allow, or when the core of a
# library below vistel reaches QtWidgets through any of its links.
# The program's own code sits in the static libraries farview_app and
# farview_core, and a library's window classes in <lib>_ui, so their links
# count as the deliverable's.
function(farview_check_link_graph)
  foreach(lib IN LISTS FARVIEW_DELIVERABLES)
    set(targets ${lib} ${lib}_ui)
    if(lib STREQUAL "farview")
      list(APPEND targets farview_app farview_core)
    endif()
    foreach(target IN LISTS targets)
      if(TARGET ${target})
        get_target_property(links ${target} LINK_LIBRARIES)
        if(NOT links)
          set(links "")
        endif()
        farview_forbidden_links(${target} "${links}" bad)
        if(bad)
          message(FATAL_ERROR "Link graph: ${lib} (${target}) may not link ${bad}")
        endif()
      endif()
    endforeach()
    if(TARGET ${lib})
      farview_link_closure(${lib} closure)
      farview_forbidden_widget_links(${lib} "${closure}" bad)
      if(bad)
        message(FATAL_ERROR "Link graph: ${lib} reaches ${bad} through its links")
      endif()
    endif()
  endforeach()
endfunction()

# Returns in OUT_VAR every library TARGET links, directly or through the
# libraries it links (private links of our own libraries count: they are
# loaded with them).
function(farview_link_closure TARGET OUT_VAR)
  set(seen "")
  set(queue ${TARGET})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(prop IN LISTS props)
      get_target_property(deps ${current} ${prop})
      if(NOT deps)
        continue()
      endif()
      foreach(dep IN LISTS deps)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
        if(dep MATCHES "^\\$<" OR dep IN_LIST seen)
          continue()
        endif()
        list(APPEND seen ${dep})
        list(APPEND queue ${dep})
      endforeach()
    endforeach()
  endwhile()
  set(${OUT_VAR} "${seen}" PARENT_SCOPE)
endfunction()

# farview_deliverable(name [STATIC] [UI_DIRS a b ...] LINKS ... [UI_LINKS ...])
# A library whose sources are every .cpp in its folder and its area
# sub-folders; its tests are every .cpp below tests/, built into one program
# labelled with the library's name. The sub-folders named in UI_DIRS hold the
# window classes: they build as the library's UI part, the shared library
# <name>_ui, which links the core and UI_LINKS (QtWidgets and the UI parts of
# other libraries), so the core links QtCore and QtGui at most. Nothing is
# built while the folder holds no source yet.
function(farview_deliverable name)
  cmake_parse_arguments(ARG "STATIC" "" "LINKS;TEST_LINKS;UI_DIRS;UI_LINKS" ${ARGN})
  # Sources sit in the library's folder and its area sub-folders; tests/ is
  # the test program's.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/tests/")
  set(ui_sources "")
  foreach(dir IN LISTS ARG_UI_DIRS)
    set(in_dir ${sources})
    list(FILTER in_dir INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
    list(APPEND ui_sources ${in_dir})
  endforeach()
  if(ui_sources)
    list(REMOVE_ITEM sources ${ui_sources})
  endif()
  if(NOT sources)
    return()
  endif()
  # While the tree grows, a deliverable that has no code yet is left out of the
  # links; the link-graph check still sees every edge that exists.
  farview_existing_links(ARG_LINKS ${ARG_LINKS})
  if(ARG_STATIC)
    farview_add_library(${name} STATIC SOURCES ${sources} LINKS ${ARG_LINKS})
  else()
    farview_add_library(${name} SOURCES ${sources} LINKS ${ARG_LINKS})
  endif()
  set(test_links ${name})
  if(ui_sources)
    farview_existing_links(ARG_UI_LINKS ${ARG_UI_LINKS})
    farview_add_library(${name}_ui SOURCES ${ui_sources} LINKS ${name} ${ARG_UI_LINKS})
    list(APPEND test_links ${name}_ui)
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  # Modules the tests load by name are built apart.
  list(FILTER tests EXCLUDE REGEX "/tests/plugins/")
  if(tests)
    farview_add_test(${name}_tests LABEL ${name} SOURCES ${tests} LINKS ${test_links} testsupport ${ARG_TEST_LINKS})
  endif()
endfunction()

# Sets OUT_VAR to the given links less the deliverables (and their UI parts)
# that have no target yet.
function(farview_existing_links OUT_VAR)
  set(links "")
  foreach(dep IN LISTS ARGN)
    string(REGEX REPLACE "_ui$" "" owner "${dep}")
    if(owner IN_LIST FARVIEW_DELIVERABLES AND NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND links ${dep})
  endforeach()
  set(${OUT_VAR} "${links}" PARENT_SCOPE)
endfunction()

# The table of shared names and the tests that take them.
include(${CMAKE_CURRENT_LIST_DIR}/TestLocks.cmake)

# Gives every target of the tree with a few sources or more a precompiled
# header (cmake/pch/): most of a file's compile time is the Qt and standard
# headers it includes, the same in nearly every file. Test programs add the
# test framework's header. Targets of one or two files would pay more for
# their header than they save.
function(farview_precompile_headers)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY)$")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.cpp$")
      list(LENGTH sources count)
      if(count LESS 3)
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      if(links AND "GTest::gtest" IN_LIST links)
        target_precompile_headers(${target} PRIVATE
          "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/Tests.h>")
      else()
        target_precompile_headers(${target} PRIVATE
          "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/Common.h>")
      endif()
    endforeach()
  endwhile()
endfunction()
