# The allowed links between deliverables. A deliverable may link only the
# deliverables listed for it here (plus platform and third-party libraries).
# A library's UI part (<lib>_ui) counts as the same deliverable; below vistel
# only the UI parts may link QtWidgets or another library's UI part.
# Used at configure time by farview_check_link_graph() and, in script mode
# (cmake -DFARVIEW_CHECK_LIBRARY=x -DFARVIEW_CHECK_LINKS=a;b -P LinkGraph.cmake),
# by the test that proves a forbidden edge is refused.

cmake_policy(SET CMP0057 NEW)  # IN_LIST, also in script mode

set(FARVIEW_DELIVERABLES
  meshwire wireport kernit kadkit linkwell devrun tagpool
  alertor scriven formulon diarist timekeep vistel farview farviewtext)

set(FARVIEW_ALLOWED_meshwire "")
set(FARVIEW_ALLOWED_wireport "")
set(FARVIEW_ALLOWED_kernit "")
set(FARVIEW_ALLOWED_kadkit "")
set(FARVIEW_ALLOWED_linkwell kernit)
set(FARVIEW_ALLOWED_devrun wireport kernit)
set(FARVIEW_ALLOWED_tagpool kernit devrun meshwire)
set(FARVIEW_ALLOWED_alertor kernit tagpool)
set(FARVIEW_ALLOWED_scriven kernit tagpool)
set(FARVIEW_ALLOWED_formulon kernit tagpool)
set(FARVIEW_ALLOWED_diarist kernit tagpool)
set(FARVIEW_ALLOWED_timekeep kernit tagpool scriven meshwire)
set(FARVIEW_ALLOWED_vistel kernit tagpool alertor diarist scriven formulon)
set(FARVIEW_ALLOWED_farview vistel kernit kadkit linkwell devrun tagpool alertor
  scriven formulon timekeep meshwire diarist)
set(FARVIEW_ALLOWED_farviewtext "")

# The deliverable a target belongs to: <lib>_ui is its library's UI part and
# farview_app (with its window-free core farview_core) holds the program's code.
function(farview_link_owner TARGET OUT_VAR)
  string(REGEX REPLACE "_ui$" "" owner "${TARGET}")
  if(owner STREQUAL "farview_app" OR owner STREQUAL "farview_core")
    set(owner farview)
  endif()
  set(${OUT_VAR} ${owner} PARENT_SCOPE)
endfunction()

# Returns in OUT_VAR the window links among LINKS (QtWidgets, UI parts) when
# LIBRARY is the core of a library below vistel, which may have none.
function(farview_forbidden_widget_links LIBRARY LINKS OUT_VAR)
  set(bad "")
  list(FIND FARVIEW_DELIVERABLES ${LIBRARY} tier)
  list(FIND FARVIEW_DELIVERABLES vistel screens)
  if(tier GREATER_EQUAL 0 AND tier LESS screens)
    foreach(dep IN LISTS LINKS)
      if(dep STREQUAL "Qt6::Widgets" OR dep MATCHES "_ui$")
        list(APPEND bad ${dep})
      endif()
    endforeach()
  endif()
  set(${OUT_VAR} "${bad}" PARENT_SCOPE)
endfunction()

# Returns in OUT_VAR the forbidden links among LINKS for LIBRARY (a
# deliverable, its UI part or farview_app).
function(farview_forbidden_links LIBRARY LINKS OUT_VAR)
  farview_link_owner(${LIBRARY} owner)
  set(bad "")
  foreach(dep IN LISTS LINKS)
    farview_link_owner(${dep} dep_owner)
    if(dep_owner STREQUAL owner)
      continue()
    endif()
    if(dep_owner IN_LIST FARVIEW_DELIVERABLES AND NOT dep_owner IN_LIST FARVIEW_ALLOWED_${owner})
      list(APPEND bad ${dep})
    endif()
  endforeach()
  farview_forbidden_widget_links(${LIBRARY} "${LINKS}" widgets)
  list(APPEND bad ${widgets})
  set(${OUT_VAR} "${bad}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED FARVIEW_CHECK_LIBRARY)
  # ctest hands a list over with its separators escaped.
  string(REPLACE "\\;" ";" links "${FARVIEW_CHECK_LINKS}")
  farview_forbidden_links(${FARVIEW_CHECK_LIBRARY} "${links}" bad)
  if(bad)
    message(FATAL_ERROR "${FARVIEW_CHECK_LIBRARY} may not link: ${bad}")
  endif()
  message(STATUS "${FARVIEW_CHECK_LIBRARY}: links allowed")
endif()
