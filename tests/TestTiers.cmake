# Reading the tier lines that the tests carry (tests/CMakeLists.txt says how
# to write them). Used twice: when the build is configured, for a script or a
# program that is one test and for the cases of a script, and each time CTest
# starts, for the GoogleTest cases it has just listed; so this file runs in CMake and in CTest alike,
# and CTest's scripts start with no policy set.
cmake_policy(VERSION 3.25)

set(VELKO_TIER_WORDS unit device window slow vm)
string(REPLACE ";" ", " VELKO_TIER_WORDS_TEXT "${VELKO_TIER_WORDS}")

# Checks the words of one tier line and sets `out` to them as a list.
function(velko_tier_words text where out)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  if(words STREQUAL "")
    message(FATAL_ERROR "${where}: the tier names no label (${VELKO_TIER_WORDS_TEXT})")
  endif()
  foreach(word IN LISTS words)
    if(NOT word IN_LIST VELKO_TIER_WORDS)
      message(FATAL_ERROR "${where}: \"${word}\" is no tier label (${VELKO_TIER_WORDS_TEXT})")
    endif()
  endforeach()
  if("unit" IN_LIST words AND ("device" IN_LIST words OR "window" IN_LIST words))
    message(FATAL_ERROR "${where}: a unit test holds no device and no window: \"${text}\"")
  endif()
  # A guest takes minutes to boot and run: the quick tier leaves it out.
  if("vm" IN_LIST words AND NOT "slow" IN_LIST words)
    message(FATAL_ERROR "${where}: a test in the guest is slow too: \"${text}\"")
  endif()
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# The tier of a script or a program that is one test: its one "Tier:" line.
function(velko_read_test_tier file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*(#|//)[ \t]*Tier:")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${file}: a test of its own needs one line \"# Tier: ...\" (or \"// Tier: ...\"), "
                        "with the labels from: ${VELKO_TIER_WORDS_TEXT}; it has ${count}")
  endif()
  string(REGEX REPLACE "^[ \t]*(#|//)[ \t]*Tier:" "" text "${lines}")
  velko_tier_words("${text}" "${file}" words)
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# The cases of a script that runs one case at a time, and their tiers: each
# case a label of the script's `case` alone on its line, "name)", and a line
# "# Tier of name: labels" above it. Sets `out` to the cases in order and
# velko_case_tier_<name> in the caller to each one's labels. A case without
# its line, or a line that names no case, stops the configure.
function(velko_read_case_tiers file out)
  # Only the lines read here: CMake would split any other at its semicolons.
  file(STRINGS "${file}" lines REGEX "^[ \t]*(#[ \t]*Tier( of |:).*|[A-Za-z0-9_-]+\\)[ \t]*)$")
  set(cases)
  set(tiered)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z0-9_-]+)\\)[ \t]*$")
      if(CMAKE_MATCH_1 IN_LIST cases)
        message(FATAL_ERROR "${file}: the case ${CMAKE_MATCH_1} is there twice")
      endif()
      list(APPEND cases "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*Tier of ([A-Za-z0-9_-]+):(.*)$")
      set(case "${CMAKE_MATCH_1}")
      velko_tier_words("${CMAKE_MATCH_2}" "${file}: ${case}" words)
      if(case IN_LIST tiered)
        message(FATAL_ERROR "${file}: the case ${case} is given its tier twice")
      endif()
      list(APPEND tiered "${case}")
      set(velko_case_tier_${case} "${words}" PARENT_SCOPE)
    elseif(line MATCHES "^[ \t]*#[ \t]*Tier:")
      message(FATAL_ERROR "${file}: \"${line}\": a script of cases gives each case its own tier, "
                          "\"# Tier of case: labels\", and none for the whole")
    else()
      message(FATAL_ERROR "${file}: \"${line}\" is no tier line: write \"# Tier of case: labels\"")
    endif()
  endforeach()
  if(NOT cases)
    message(FATAL_ERROR "${file}: no case found: each is a label alone on its line, \"name)\"")
  endif()
  list(JOIN cases ", " named)
  foreach(case IN LISTS tiered)
    if(NOT case IN_LIST cases)
      message(FATAL_ERROR "${file}: \"Tier of ${case}\" names no case of the script (its cases: ${named})")
    endif()
  endforeach()
  foreach(case IN LISTS cases)
    if(NOT case IN_LIST tiered)
      message(FATAL_ERROR "${file}: the case ${case} declares no tier: put a line \"# Tier of ${case}: ...\" "
                          "above it, with the labels from: ${VELKO_TIER_WORDS_TEXT}")
    endif()
  endforeach()
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()

# The "Tier of SUITE:" and "Tier of SUITE.CASE:" lines of `sources`: sets
# velko_tier_<SUITE> or velko_tier_<SUITE.CASE> in the caller to the labels.
function(velko_read_suite_tiers sources)
  foreach(file IN LISTS sources)
    file(STRINGS "${file}" lines REGEX "^[ \t]*//[ \t]*Tier of ")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*//[ \t]*Tier of ([A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)?):(.*)$")
        message(FATAL_ERROR "${file}: \"${line}\" is no tier line: write \"// Tier of Suite: labels\" "
                            "or \"// Tier of Suite.Case: labels\"")
      endif()
      set(key "${CMAKE_MATCH_1}")
      velko_tier_words("${CMAKE_MATCH_3}" "${file}: ${key}" words)
      if(DEFINED velko_tier_${key} AND NOT velko_tier_${key} STREQUAL words)
        message(FATAL_ERROR "${file}: ${key} is given two tiers: \"${velko_tier_${key}}\" and \"${words}\"")
      endif()
      set(velko_tier_${key} "${words}" PARENT_SCOPE)
      set(velko_tier_${key} "${words}")
    endforeach()
  endforeach()
endfunction()

# Test properties given as one flat list (KEY value... KEY value...), keys in
# capitals: adds their values to velko_prop_<KEY> in the caller, and the keys
# to velko_prop_keys.
macro(velko_gather_properties list)
  set(velko_key "")
  foreach(velko_token IN LISTS ${list})
    if(velko_token MATCHES "^[A-Z][A-Z_]*$")
      set(velko_key "${velko_token}")
      list(APPEND velko_prop_keys "${velko_key}")
    elseif(velko_key STREQUAL "")
      message(FATAL_ERROR "test properties \"${${list}}\" begin with no property name")
    else()
      list(APPEND velko_prop_${velko_key} "${velko_token}")
    endif()
  endforeach()
endmacro()

# Sets each listed case's labels from its tier, and the properties its tier
# needs: the window tests' (WINDOW_PROPERTIES), the device tests'
# (DEVICE_PROPERTIES), then the program's own (PROPERTIES). Environments and
# resource locks add up; any other property keeps the last value given.
# Stops CTest, naming the suite and its file, at a case whose suite declares
# no tier.
function(velko_apply_gtest_tiers)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
                        "TESTS;PREFIX;PROGRAM;SOURCE_DIR;SOURCES;LABELS;WINDOW_PROPERTIES;DEVICE_PROPERTIES;PROPERTIES" "")
  set(sources)
  foreach(source IN LISTS arg_SOURCES)
    if(NOT source MATCHES "\\.(cpp|cc|cxx|h|hpp)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${arg_SOURCE_DIR}/${source}")
    endif()
    list(APPEND sources "${source}")
  endforeach()
  velko_read_suite_tiers("${sources}")

  string(LENGTH "${arg_PREFIX}" prefix_length)
  set(undeclared)
  foreach(test IN LISTS ${arg_TESTS})
    # Prefix/Suite.Case/Parameter  # GetParam() = ..., or Suite/0.Case for a typed suite.
    string(REGEX REPLACE " .*" "" name "${test}")
    string(SUBSTRING "${name}" ${prefix_length} -1 name)
    string(REGEX MATCH "^([^.]*)\\.([^/]*)" whole "${name}")
    set(suite "${CMAKE_MATCH_1}")
    set(case "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "/[0-9]+$" "" suite "${suite}")
    string(REGEX REPLACE "^.*/" "" suite "${suite}")
    string(REGEX REPLACE "^DISABLED_" "" suite "${suite}")
    string(REGEX REPLACE "^DISABLED_" "" case "${case}")
    if(DEFINED velko_tier_${suite}.${case})
      set(words ${velko_tier_${suite}.${case}})
    elseif(DEFINED velko_tier_${suite})
      set(words ${velko_tier_${suite}})
    else()
      list(APPEND undeclared "${suite}")
      continue()
    endif()

    foreach(key IN LISTS velko_prop_keys)
      unset(velko_prop_${key})
    endforeach()
    set(velko_prop_keys)
    if("window" IN_LIST words)
      velko_gather_properties(arg_WINDOW_PROPERTIES)
    endif()
    if("device" IN_LIST words)
      velko_gather_properties(arg_DEVICE_PROPERTIES)
    endif()
    velko_gather_properties(arg_PROPERTIES)
    list(REMOVE_DUPLICATES velko_prop_keys)
    set_tests_properties("${test}" PROPERTIES LABELS "${words};${arg_LABELS}")
    foreach(key IN LISTS velko_prop_keys)
      set(value "${velko_prop_${key}}")
      if(key STREQUAL "RESOURCE_LOCK")
        list(REMOVE_DUPLICATES value)
      elseif(NOT key STREQUAL "ENVIRONMENT")
        list(GET value -1 value)
      endif()
      set_tests_properties("${test}" PROPERTIES ${key} "${value}")
    endforeach()
  endforeach()

  if(undeclared)
    list(REMOVE_DUPLICATES undeclared)
    set(text "")
    foreach(suite IN LISTS undeclared)
      set(where "${arg_PROGRAM}")
      foreach(file IN LISTS sources)
        file(READ "${file}" content)
        if(content MATCHES "\\([ \t\r\n]*${suite}[ \t\r\n]*,")
          set(where "${file}")
          break()
        endif()
      endforeach()
      string(APPEND text "\n  ${where}: the tests of ${suite} declare no tier")
    endforeach()
    message(FATAL_ERROR "Every suite declares its tier beside its tests, with a line such as\n"
                        "  // Tier of Suite: device\n"
                        "(labels: ${VELKO_TIER_WORDS_TEXT}; tests/CMakeLists.txt says which to choose).${text}")
  endif()
endfunction()
