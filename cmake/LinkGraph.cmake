# The allowed links between deliverables. A deliverable may link only the
# deliverables listed for it here (plus platform and third-party libraries).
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

# Returns in OUT_VAR the forbidden deliverables among LINKS for LIBRARY.
function(farview_forbidden_links LIBRARY LINKS OUT_VAR)
  set(bad "")
  foreach(dep IN LISTS LINKS)
    if(dep IN_LIST FARVIEW_DELIVERABLES AND NOT dep IN_LIST FARVIEW_ALLOWED_${LIBRARY})
      list(APPEND bad ${dep})
    endif()
  endforeach()
  set(${OUT_VAR} "${bad}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED FARVIEW_CHECK_LIBRARY)
  farview_forbidden_links(${FARVIEW_CHECK_LIBRARY} "${FARVIEW_CHECK_LINKS}" bad)
  if(bad)
    message(FATAL_ERROR "${FARVIEW_CHECK_LIBRARY} may not link: ${bad}")
  endif()
  message(STATUS "${FARVIEW_CHECK_LIBRARY}: links allowed")
endif()
