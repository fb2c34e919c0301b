# The version that names the build: the release and the commit it was built
# from, "1.0.0+g1a2b3c4d5e6f", with "-dirty" when the sources differ from the
# commit. Run at every build, so that a new commit or an edit shows at once:
#   cmake -DSOURCE_DIR=... -DRELEASE=1.0.0 -DOUTPUT_DIR=... -P cmake/BuildVersion.cmake
# writes, each only when its contents change (nothing recompiles otherwise):
#   OUTPUT_DIR/platform/BuildVersion.h  VELKO_VERSION, for -V, the records and
#                                       the Windows version resource (under
#                                       platform/, which every layer may use)
#   OUTPUT_DIR/BuildVersion.cmake       the same and the Debian package's
#                                       version, for CPack and `make release`
# The commit comes from git when SOURCE_DIR is a git work tree of its own,
# else from SOURCE_DIR/VERSION, which the source tarball carries instead of
# the history:
#   COMMIT=<12 hexadecimal digits>  DIRTY=0|1  COMMIT_TIME=<seconds since 1970, UTC>
# Or, with -DWRITE_VERSION_FILE=path, writes that file for the tarball and ends.

# The commit, whether the tree differs from it, and its time, from git; all
# empty when SOURCE_DIR is not the top of a git work tree (a tarball unpacked
# inside another repository must not take that one's commit).
function(version_from_git)
  set(commit "" PARENT_SCOPE)
  find_program(GIT git)
  if(NOT GIT)
    return()
  endif()
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    return()
  endif()
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${SOURCE_DIR}" source)
  if(NOT top STREQUAL source)
    return()
  endif()
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%H%n%ct
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    return()
  endif()
  string(REPLACE "\n" ";" head "${head}")
  list(GET head 0 hash)
  list(GET head 1 time)
  string(SUBSTRING "${hash}" 0 12 hash)
  # Files the build ignores or git does not track cannot change the programs.
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT changes STREQUAL "")
    set(dirty 1 PARENT_SCOPE)
  else()
    set(dirty 0 PARENT_SCOPE)
  endif()
  set(commit ${hash} PARENT_SCOPE)
  set(commit_time ${time} PARENT_SCOPE)
endfunction()

function(version_from_file)
  set(commit "" PARENT_SCOPE)
  if(NOT EXISTS ${SOURCE_DIR}/VERSION)
    return()
  endif()
  file(STRINGS ${SOURCE_DIR}/VERSION lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^COMMIT=([0-9a-f]+)$")
      set(commit ${CMAKE_MATCH_1} PARENT_SCOPE)
    elseif(line MATCHES "^DIRTY=([01])$")
      set(dirty ${CMAKE_MATCH_1} PARENT_SCOPE)
    elseif(line MATCHES "^COMMIT_TIME=([0-9]+)$")
      set(commit_time ${CMAKE_MATCH_1} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

function(write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

version_from_git()
if(commit STREQUAL "")
  version_from_file()
endif()
if(NOT commit_time MATCHES "^[0-9]+$" OR NOT dirty MATCHES "^[01]$")
  set(commit "")
endif()

if(WRITE_VERSION_FILE)
  if(commit STREQUAL "")
    message(FATAL_ERROR "No commit to write into ${WRITE_VERSION_FILE}: ${SOURCE_DIR} is no git work tree")
  endif()
  file(WRITE ${WRITE_VERSION_FILE} "COMMIT=${commit}\nDIRTY=${dirty}\nCOMMIT_TIME=${commit_time}\n")
  return()
endif()

if(commit STREQUAL "")
  # Neither history nor a tarball's VERSION: say so rather than pass for a
  # known build.
  set(version ${RELEASE}+unknown)
  set(debian_version ${RELEASE}+unknown)
else()
  set(version ${RELEASE}+g${commit})
  # Debian's versions sort: the commit's time first, so that a later build
  # installs over an earlier one, and an edited tree's sorts before its
  # commit's own ("~").
  set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  string(TIMESTAMP date "%Y%m%d.%H%M%S" UTC)
  set(debian_version ${RELEASE}+git${date}.g${commit})
  if(dirty)
    string(APPEND version -dirty)
    string(APPEND debian_version ~dirty)
  endif()
endif()

write_if_changed(${OUTPUT_DIR}/platform/BuildVersion.h
                 "// Written by cmake/BuildVersion.cmake at every build.\n#define VELKO_VERSION \"${version}\"\n")
write_if_changed(${OUTPUT_DIR}/BuildVersion.cmake
                 "set(VELKO_VERSION \"${version}\")\nset(VELKO_DEBIAN_VERSION \"${debian_version}\")\n")
