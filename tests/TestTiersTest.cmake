# Tier: unit
# The tier lines read as CTest starts (TestTiers.cmake), on made-up programs:
# each case gets the labels and properties of its tier, whatever shape its
# name has, and a suite without a tier, or a tier with a word that is none,
# stops CTest saying where; and a script's cases, each with its tier, where a
# case without one stops the configure.
#   cmake -DWORK=DIR -P tests/TestTiersTest.cmake
cmake_minimum_required(VERSION 3.25)
set(tiers "${CMAKE_CURRENT_LIST_DIR}/TestTiers.cmake")
file(REMOVE_RECURSE "${WORK}")

set(failures 0)
macro(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    message(SEND_ERROR "${what}: \"${got}\", expected \"${want}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# A program of `tests` (their names as discovery gives them, prefix
# included) with the one source `source`; CTest's list of them in `json`,
# all it printed in `output` (on one line), its status in `status`.
function(list_program name source tests)
  set(dir "${WORK}/${name}")
  file(WRITE "${dir}/Test.cpp" "${source}")
  set(text "")
  foreach(test IN LISTS tests)
    string(APPEND text "add_test([==[${test}]==] /bin/true)\n")
  endforeach()
  string(APPEND text "set(discovered")
  foreach(test IN LISTS tests)
    string(APPEND text " [==[${test}]==]")
  endforeach()
  string(APPEND text ")\ninclude([==[${tiers}]==])
velko_apply_gtest_tiers(TESTS discovered PREFIX [==[scale2.]==] PROGRAM ${name}
  SOURCE_DIR [==[${dir}]==] SOURCES [==[Test.cpp;resources.obj]==] LABELS [==[windows]==]
  WINDOW_PROPERTIES [==[ENVIRONMENT;SHOWN=offscreen]==]
  DEVICE_PROPERTIES [==[RESOURCE_LOCK;wine;ENVIRONMENT;PORTS=here]==]
  PROPERTIES [==[ENVIRONMENT;SCALE=2;TIMEOUT;180]==])\n")
  file(WRITE "${dir}/CTestTestfile.cmake" "${text}")
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --show-only=json-v1 WORKING_DIRECTORY "${dir}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  set(json "${out}" PARENT_SCOPE)
  # CMake wraps its messages to the width of the terminal.
  string(REGEX REPLACE "[ \t\n]+" " " output "${out}${err}")
  set(output "${output}" PARENT_SCOPE)
  set(status "${result}" PARENT_SCOPE)
endfunction()

# The property `property` of the test `test` in CTest's JSON `json`, its
# list items joined by spaces; "-" when the test does not have it.
function(property json test property out)
  set(${out} "-" PARENT_SCOPE)
  string(JSON count LENGTH "${json}" tests)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" tests ${i} name)
    if(NOT name STREQUAL test)
      continue()
    endif()
    string(JSON properties LENGTH "${json}" tests ${i} properties)
    math(EXPR lastProperty "${properties} - 1")
    foreach(p RANGE ${lastProperty})
      string(JSON key GET "${json}" tests ${i} properties ${p} name)
      if(key STREQUAL property)
        string(JSON type TYPE "${json}" tests ${i} properties ${p} value)
        set(items "")
        if(type STREQUAL "ARRAY")
          string(JSON n LENGTH "${json}" tests ${i} properties ${p} value)
          math(EXPR lastItem "${n} - 1")
          foreach(k RANGE ${lastItem})
            string(JSON item GET "${json}" tests ${i} properties ${p} value ${k})
            list(APPEND items "${item}")
          endforeach()
        else()
          string(JSON items GET "${json}" tests ${i} properties ${p} value)
        endif()
        list(JOIN items " " items)
        set(${out} "${items}" PARENT_SCOPE)
      endif()
    endforeach()
  endforeach()
endfunction()

# Every shape of name: plain, a case of its own, value-parameterised, typed,
# disabled; and a line with its words spaced out.
list_program(shapes [==[
// Tier of Link: device
TEST(Link, Answers) {}
// Tier of Link.SilentRounds: device slow
TEST(Link, SilentRounds) {}
// Tier of OpenedFile:   window    device
TEST_P(OpenedFile, Writes) {}
// Tier of Reader: unit
TYPED_TEST(Reader, Reads) {}
// Tier of Drawing: window
TEST(DISABLED_Drawing, Paints) {}
]==] [==[scale2.Link.Answers;scale2.Link.SilentRounds;scale2.Folders/OpenedFile.Writes/Long  # GetParam() = Long;scale2.Reader/0.Reads;scale2.DISABLED_Drawing.Paints]==])
expect("CTest's status" "${status}" 0)
foreach(case
    "Link.Answers|LABELS|device windows" "Link.Answers|ENVIRONMENT|PORTS=here SCALE=2"
    "Link.Answers|RESOURCE_LOCK|wine" "Link.Answers|TIMEOUT|180.0"
    "Link.SilentRounds|LABELS|device slow windows"
    "Folders/OpenedFile.Writes/Long  # GetParam() = Long|LABELS|device window windows"
    "Folders/OpenedFile.Writes/Long  # GetParam() = Long|ENVIRONMENT|SHOWN=offscreen PORTS=here SCALE=2"
    "Reader/0.Reads|LABELS|unit windows" "Reader/0.Reads|ENVIRONMENT|SCALE=2" "Reader/0.Reads|RESOURCE_LOCK|-"
    "DISABLED_Drawing.Paints|LABELS|window windows" "DISABLED_Drawing.Paints|ENVIRONMENT|SHOWN=offscreen SCALE=2")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 test)
  list(GET case 1 key)
  list(GET case 2 want)
  property("${json}" "scale2.${test}" "${key}" got)
  expect("${test} ${key}" "${got}" "${want}")
endforeach()

# A suite without a tier stops CTest, naming the suite and its file.
list_program(untiered [==[
// Tier of Link: device
TEST(Link, Answers) {}
TEST_F(
    Stray, Waits) {}
]==] "scale2.Link.Answers;scale2.Stray.Waits")
expect("CTest's status with a suite without a tier" "${status}" 8)
string(FIND "${output}" "${WORK}/untiered/Test.cpp: the tests of Stray declare no tier" at)
if(at EQUAL -1)
  expect("CTest's message" "${output}" "the file and the suite")
endif()

# A word that is no tier, a unit test that holds a device, a guest's test
# that would join the quick tier.
foreach(line "Tier of Link: devise|\"devise\" is no tier label" "Tier of Link: unit device|a unit test holds no device"
             "Tier of Link: vm device|a test in the guest is slow too")
  string(REPLACE "|" ";" line "${line}")
  list(GET line 0 tier)
  list(GET line 1 want)
  list_program(wrong "// ${tier}\nTEST(Link, Answers) {}\n" "scale2.Link.Answers")
  expect("CTest's status with \"${tier}\"" "${status}" 8)
  string(FIND "${output}" "${want}" at)
  if(at EQUAL -1)
    expect("CTest's message for \"${tier}\"" "${output}" "${want}")
  endif()
endforeach()

# A script's cases, read as the build is configured: each label of its `case`
# alone on its line, under its tier line; `output` is what the reading
# printed (case=labels, or its message), `status` its status.
function(read_cases name script)
  set(dir "${WORK}/${name}")
  file(WRITE "${dir}/cases.sh" "${script}")
  file(WRITE "${dir}/read.cmake" "include([==[${tiers}]==])
velko_read_case_tiers([==[${dir}/cases.sh]==] cases)
foreach(case IN LISTS cases)
  message(\"\${case}=\${velko_case_tier_\${case}}\")
endforeach()
")
  execute_process(COMMAND ${CMAKE_COMMAND} -P "${dir}/read.cmake" OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE result)
  string(REGEX REPLACE "[ \t\n]+" " " output "${out}${err}")
  string(STRIP "${output}" output)
  set(output "${output}" PARENT_SCOPE)
  set(status "${result}" PARENT_SCOPE)
endfunction()

# Labels alone on their line are the cases, indented or not; an inner case's
# labels with their commands, and the fallback, are none.
read_cases(cases [==[
case $1 in
# Tier of answers: device
answers)
  case $2 in
  renamed) mv log log.1 ;;
  esac
  ;;
  # Tier of silent_rounds:   device   slow
  silent_rounds)
  ;;
*) exit 1 ;;
esac
]==])
expect("the cases read" "${status}|${output}" "0|answers=device silent_rounds=device;slow")

# A case without its tier line, a line for no case, a tier for the whole
# script, a guest's case that would join the quick tier: each stops the
# configure, saying what to write.
foreach(script "answers)\n# Tier of quiet: device\nquiet)\n|the case answers declares no tier: put a line \"# Tier of answers: ...\" above it"
               "# Tier of quite: device\nquiet)\n|\"Tier of quite\" names no case of the script (its cases: quiet)"
               "# Tier: device\n# Tier of quiet: device\nquiet)\n|a script of cases gives each case its own tier"
               "# Tier of guest: vm\nguest)\n|a test in the guest is slow too")
  string(REPLACE "|" ";" script "${script}")
  list(GET script 0 text)
  list(GET script 1 want)
  string(REPLACE "\\n" "\n" text "${text}")
  read_cases(refused "${text}")
  string(FIND "${output}" "${want}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    expect("the configure with \"${text}\"" "${status}|${output}" "1|${want}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures} expectations failed")
endif()
message("tier lines read as declared")
