# One CTest entry per GoogleTest suite. A test program pays for its start and
# exit (loader, sanitizer set-up, the leak scan) in every process, which
# outweighs most test bodies; a suite runs in one process instead, and
# GoogleTest still names each failing case in the output. Each entry writes
# its cases' results to testrun/results/<entry>.xml, so scripts/test counts
# test cases, not entries.
#
# The suites are listed when CTest starts (the program must exist by then),
# as CMake's own GoogleTest discovery does.

if(NOT MORVEL_SUITES_LISTING)
  set(MORVEL_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

  # morvel_add_suites(TARGET AREA WORKING_DIRECTORY LAUNCHER): entries named
  # <area>.<suite>, labelled with the area.
  function(morvel_add_suites target area run_dir launcher)
    set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
    set(results ${CMAKE_CURRENT_BINARY_DIR}/testrun/results)
    file(MAKE_DIRECTORY ${results})
    file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  if(NOT EXISTS [==[${listed}]==] OR
     NOT [==[${listed}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR
     NOT [==[${listed}]==] IS_NEWER_THAN [==[${MORVEL_SUITES_SCRIPT}]==])
    set(MORVEL_SUITES_LISTING ON)
    set(program [==[$<TARGET_FILE:${target}>]==])
    set(launcher [==[${launcher}]==])
    set(area [==[${area}]==])
    set(run_dir [==[${run_dir}]==])
    set(results [==[${results}]==])
    set(listed [==[${listed}]==])
    include([==[${MORVEL_SUITES_SCRIPT}]==])
  endif()
  include([==[${listed}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  endfunction()
  return()
endif()

# Listing mode: runs at CTest start-up with the variables set above.
execute_process(COMMAND ${launcher} ${program} --gtest_list_tests
                WORKING_DIRECTORY ${run_dir}
                OUTPUT_VARIABLE output
                RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the suites of ${program} failed (${status}):\n${output}")
endif()
string(REPLACE "\n" ";" lines "${output}")
set(content "")
set(suite "")
set(cases 0)
macro(flush_suite)
  # A suite whose every case is disabled runs nothing.
  if(NOT suite STREQUAL "" AND cases GREATER 0)
    string(REPLACE "/" "_" file_name "${area}.${suite}")
    string(APPEND content
      "add_test([==[${area}.${suite}]==] ${launcher} [==[${program}]==] "
      "[==[--gtest_filter=${suite}.*]==] [==[--gtest_output=xml:${results}/${file_name}.xml]==])\n"
      "set_tests_properties([==[${area}.${suite}]==] PROPERTIES LABELS ${area} "
      "WORKING_DIRECTORY [==[${run_dir}]==])\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(cases 0)
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    endif()
  elseif(line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()
flush_suite()
file(WRITE ${listed} "${content}")
