# Turns the grant files of this folder into the constant grant table that the
# framework compiles in (cmake -P, run at build time).
#
#   cmake -DGRANTS_DIR=<this folder> -DOUTPUT=<grants_table.cpp> -P resolve_grants.cmake
#
# main.json names the window, the context and the permission groups; each file
# in groups/ is one group: the commands it grants, per service, and the file
# scope it brings. The union of the groups' keys must be exactly the keys listed
# in granted_keys.txt (and there must be 117 of them); any difference, an
# unknown group, a context other than "local" or a scope pattern that does not
# start with one of the five folder variables stops the build, so the shipped
# table can never drift from the reviewed list.

cmake_minimum_required(VERSION 3.25)

set(EXPECTED_KEY_COUNT 117)
set(FOLDER_VARIABLES "$APPCONFIG" "$APPDATA" "$APPLOCALDATA" "$APPCACHE" "$APPLOG")

if(NOT GRANTS_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "resolve_grants: GRANTS_DIR and OUTPUT are required")
endif()

function(fail text)
  message(FATAL_ERROR "grants: ${text}")
endfunction()

function(read_json var file)
  if(NOT EXISTS "${file}")
    fail("missing ${file}")
  endif()
  file(READ "${file}" text)
  string(JSON probe ERROR_VARIABLE err TYPE "${text}")
  if(err OR NOT probe STREQUAL "OBJECT")
    fail("${file} is not a JSON object: ${err}")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# JSON array member -> CMake list (empty when the member is absent).
function(json_string_array var json)
  set(result "")
  string(JSON kind ERROR_VARIABLE err TYPE "${json}" ${ARGN})
  if(NOT err)
    if(NOT kind STREQUAL "ARRAY")
      string(JOIN "." where ${ARGN})
      fail("${where} must be an array")
    endif()
    string(JSON n LENGTH "${json}" ${ARGN})
    if(n GREATER 0)
      math(EXPR last "${n} - 1")
      foreach(i RANGE ${last})
        string(JSON item GET "${json}" ${ARGN} ${i})
        list(APPEND result "${item}")
      endforeach()
    endif()
  endif()
  set(${var} "${result}" PARENT_SCOPE)
endfunction()

function(check_scope_pattern pattern file)
  if(NOT pattern MATCHES "^[$A-Za-z0-9_./*-]+$")
    fail("${file}: scope pattern \"${pattern}\" has characters the table cannot hold")
  endif()
  foreach(variable IN LISTS FOLDER_VARIABLES)
    if(pattern STREQUAL variable OR pattern MATCHES "^\\${variable}/")
      return()
    endif()
  endforeach()
  fail("${file}: scope pattern \"${pattern}\" must start with one of ${FOLDER_VARIABLES}")
endfunction()

# --- the capability ---------------------------------------------------------
read_json(capability "${GRANTS_DIR}/main.json")
string(JSON context ERROR_VARIABLE err GET "${capability}" context)
if(err OR NOT context STREQUAL "local")
  fail("main.json: context must be \"local\" (the application's own pages only)")
endif()
json_string_array(windows "${capability}" windows)
json_string_array(webviews "${capability}" webviews)
json_string_array(wanted_groups "${capability}" permissions)
json_string_array(denied_groups "${capability}" denied)
if(denied_groups)
  fail("main.json: denied permissions are not supported; the denied table stays empty")
endif()
if(NOT windows AND NOT webviews)
  fail("main.json: a grant needs at least one window or web view pattern")
endif()
string(JSON check_app_commands ERROR_VARIABLE err GET "${capability}" check_application_commands)
if(err)
  set(check_app_commands OFF)
endif()

# --- the groups ---------------------------------------------------------------
file(GLOB group_files "${GRANTS_DIR}/groups/*.json")
foreach(file IN LISTS group_files)
  read_json(group "${file}")
  string(JSON id ERROR_VARIABLE err GET "${group}" identifier)
  if(err)
    fail("${file}: no identifier")
  endif()
  if(DEFINED group_file_${id})
    fail("group ${id} defined twice")
  endif()
  set(group_file_${id} "${file}")
endforeach()

set(keys "")
set(fs_allow "")
set(fs_deny "")
foreach(id IN LISTS wanted_groups)
  if(NOT DEFINED group_file_${id})
    fail("main.json names the unknown group ${id}")
  endif()
  set(file "${group_file_${id}}")
  read_json(group "${file}")
  string(JSON commands ERROR_VARIABLE err GET "${group}" commands)
  if(NOT err)
    string(JSON service_count LENGTH "${commands}")
    if(service_count GREATER 0)
      math(EXPR last "${service_count} - 1")
      foreach(i RANGE ${last})
        string(JSON service MEMBER "${commands}" ${i})
        if(NOT service MATCHES "^[a-z_]+$")
          fail("${file}: bad service name \"${service}\"")
        endif()
        json_string_array(names "${commands}" ${service})
        foreach(name IN LISTS names)
          if(NOT name MATCHES "^[a-z_]+$")
            fail("${file}: bad command name \"${name}\"")
          endif()
          list(APPEND keys "plugin:${service}|${name}")
        endforeach()
      endforeach()
    endif()
  endif()
  string(JSON scope ERROR_VARIABLE err GET "${group}" scope)
  if(NOT err)
    string(JSON scope_count LENGTH "${scope}")
    if(scope_count GREATER 0)
      math(EXPR last "${scope_count} - 1")
      foreach(i RANGE ${last})
        string(JSON scope_name MEMBER "${scope}" ${i})
        if(NOT scope_name STREQUAL "fs")
          fail("${file}: only the global scope \"fs\" is supported, not \"${scope_name}\"")
        endif()
      endforeach()
    endif()
    foreach(side allow deny)
      string(JSON n ERROR_VARIABLE err LENGTH "${scope}" fs ${side})
      if(err OR n EQUAL 0)
        continue()
      endif()
      math(EXPR last "${n} - 1")
      foreach(i RANGE ${last})
        string(JSON pattern ERROR_VARIABLE err GET "${scope}" fs ${side} ${i} path)
        if(err)
          fail("${file}: scope.fs.${side}[${i}] has no path")
        endif()
        check_scope_pattern("${pattern}" "${file}")
        list(APPEND fs_${side} "${pattern}")
      endforeach()
    endforeach()
  endif()
endforeach()

list(REMOVE_DUPLICATES keys)
list(SORT keys)

# --- the check against the reviewed list ------------------------------------------
file(STRINGS "${GRANTS_DIR}/granted_keys.txt" expected REGEX "^[^#]")
list(REMOVE_DUPLICATES expected)
list(SORT expected)
list(LENGTH expected expected_count)
if(NOT expected_count EQUAL EXPECTED_KEY_COUNT)
  fail("granted_keys.txt lists ${expected_count} keys, not ${EXPECTED_KEY_COUNT}")
endif()
set(missing ${expected})
list(REMOVE_ITEM missing ${keys})
set(extra ${keys})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  string(REPLACE ";" " " missing "${missing}")
  string(REPLACE ";" " " extra "${extra}")
  fail("the resolved grant table differs from granted_keys.txt; missing: [${missing}] extra: [${extra}]")
endif()

# --- the generated table ------------------------------------------------------------
function(cxx_string_array var)
  set(out "")
  foreach(item IN LISTS ARGN)
    string(APPEND out "    \"${item}\",\n")
  endforeach()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

cxx_string_array(windows_cxx ${windows})
cxx_string_array(webviews_cxx ${webviews})
cxx_string_array(allow_cxx ${fs_allow})
cxx_string_array(deny_cxx ${fs_deny})
set(rows_cxx "")
foreach(key IN LISTS keys)
  string(APPEND rows_cxx "    {\"${key}\", kMainEntries},\n")
endforeach()
if(check_app_commands)
  set(flag_cxx true)
else()
  set(flag_cxx false)
endif()
# An empty initialiser list cannot size a C array; an empty list gets a span of nothing.
macro(array_or_empty name body)
  if("${body}" STREQUAL "")
    set(${name}_decl "")
    set(${name}_ref "{}")
  else()
    set(${name}_decl "constexpr std::string_view k${name}[] = {\n${body}};\n")
    set(${name}_ref "k${name}")
  endif()
endmacro()
array_or_empty(Windows "${windows_cxx}")
array_or_empty(Webviews "${webviews_cxx}")
array_or_empty(FsAllowed "${allow_cxx}")
array_or_empty(FsDenied "${deny_cxx}")

set(source "// Generated from config/grants by resolve_grants.cmake. Do not edit.
#include \"grants.h\"

namespace fw {
namespace {

${Windows_decl}${Webviews_decl}
constexpr GrantEntry kMainEntries[] = {
    {true, ${Windows_ref}, ${Webviews_ref}},
};

constexpr GrantRow kGrantRows[] = {
${rows_cxx}};

${FsAllowed_decl}${FsDenied_decl}
constexpr GrantSet kGrantSet{
    kGrantRows,
    {},
    ${FsAllowed_ref},
    ${FsDenied_ref},
    ${flag_cxx},
};

}  // namespace

const GrantSet& grant_set() { return kGrantSet; }

}  // namespace fw
")

file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
