# Runs the grant resolver on altered copies of config/grants and checks that each
# alteration stops it with the reason, while the unaltered copy resolves.
#   cmake -DGRANTS_DIR=<config/grants> -DWORK_DIR=<scratch> -P grant_resolver_cases.cmake
cmake_minimum_required(VERSION 3.25)

# file @@ text to find @@ replacement @@ expected part of the failure ("" = must succeed)
set(cases
  "main.json@@\"local\"@@\"local\"@@"
  "groups/process-default.json@@\"exit\", \"restart\"@@\"exit\"@@missing: [plugin:process|restart]"
  "groups/dialog-default.json@@\"open\", \"save\"@@\"open\", \"save\", \"ask\"@@extra: [plugin:dialog|ask]"
  "main.json@@\"process:default\"@@\"process:everything\"@@unknown group process:everything"
  "main.json@@\"context\": \"local\"@@\"context\": \"remote\"@@context must be \"local\""
  "groups/fs-default.json@@\"$APPLOG/**\"@@\"/home/**\"@@must start with one of"
  "granted_keys.txt@@plugin:window|title\n@@plugin:windowtitle\n@@missing: [plugin:windowtitle] extra: [plugin:window|title]"
  "granted_keys.txt@@plugin:window|title\n@@@@lists 116 keys, not 117"
)

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  math(EXPR index "${index} + 1")
  string(REPLACE "@@" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 find)
  list(GET parts 2 replacement)
  list(GET parts 3 expected)

  set(copy "${WORK_DIR}/case${index}")
  file(REMOVE_RECURSE "${copy}")
  file(COPY "${GRANTS_DIR}/" DESTINATION "${copy}")
  file(READ "${copy}/${file}" text)
  string(FIND "${text}" "${find}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "case ${index}: \"${find}\" not found in ${file}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  string(REPLACE "${find}" "${replacement}" text "${text}")
  file(WRITE "${copy}/${file}" "${text}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DGRANTS_DIR=${copy}" "-DOUTPUT=${copy}/grants_table.cpp"
            -P "${copy}/resolve_grants.cmake"
    RESULT_VARIABLE status ERROR_VARIABLE output OUTPUT_VARIABLE output_out)
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  if(expected STREQUAL "")
    if(NOT status EQUAL 0 OR NOT EXISTS "${copy}/grants_table.cpp")
      message(SEND_ERROR "case ${index} (${file}): the unaltered grants failed: ${flat}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${flat}" "${expected}" found)
    if(status EQUAL 0 OR found EQUAL -1)
      message(SEND_ERROR "case ${index} (${file}): expected a failure with \"${expected}\", "
                         "got status ${status}: ${flat}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} resolver case(s) failed")
endif()
