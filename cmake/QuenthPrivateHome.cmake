# Test binaries run with HOME away from the user's own.
set(QUENTH_PRIVATE_HOME_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuenthPrivateHomeCheck.cmake)

# HOME=<folder> with the XDG folders unset, as an ENVIRONMENT_MODIFICATION value.
function(quenth_home_environment out folder)
  set(environment "HOME=set:${folder}")
  foreach(variable XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME)
    string(APPEND environment ";${variable}=unset:")
  endforeach()
  set(${out} "${environment}" PARENT_SCOPE)
endfunction()

# Sets the properties on every discovered case of the binary, read after the discovery like the
# labels quenth_test sets.
function(quenth_home_properties name suffix properties)
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_${suffix}.cmake)
  file(WRITE ${props}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# quenth_private_home(<test binary> ...)
# Runs every case of the binaries with HOME in an empty folder of the build tree and the XDG
# folders unset, so that they follow it. The cases keep what they store under roots of their own;
# a last check fails, naming what it found, if anything appeared in that home all the same.
function(quenth_private_home)
  if(NOT QUENTH_BUILD_TESTS)
    return()
  endif()
  set(home ${CMAKE_BINARY_DIR}/private-home)
  get_property(defined GLOBAL PROPERTY QUENTH_PRIVATE_HOME_TESTS)
  if(NOT defined)
    set_property(GLOBAL PROPERTY QUENTH_PRIVATE_HOME_TESTS ON)
    add_test(NAME private_home.prepare
      COMMAND ${CMAKE_COMMAND} -DMODE=prepare -DHOME_DIR=${home} -P ${QUENTH_PRIVATE_HOME_SCRIPT})
    add_test(NAME private_home.stays_empty
      COMMAND ${CMAKE_COMMAND} -DMODE=check -DHOME_DIR=${home} -P ${QUENTH_PRIVATE_HOME_SCRIPT})
    set_tests_properties(private_home.prepare PROPERTIES FIXTURES_SETUP private_home LABELS unit)
    set_tests_properties(private_home.stays_empty PROPERTIES FIXTURES_CLEANUP private_home LABELS unit)
  endif()
  quenth_home_environment(environment ${home})
  foreach(name IN LISTS ARGN)
    quenth_home_properties(${name} private_home
      "FIXTURES_REQUIRED private_home ENVIRONMENT_MODIFICATION \"${environment}\"")
  endforeach()
endfunction()

# quenth_own_home(<test binary> ...)
# For binaries whose code under test writes below HOME itself (a downloads folder, the desktop's
# settings cache): HOME is a folder of the binary's own in the build tree, the XDG folders unset.
function(quenth_own_home)
  if(NOT QUENTH_BUILD_TESTS)
    return()
  endif()
  foreach(name IN LISTS ARGN)
    set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}-home)
    file(MAKE_DIRECTORY ${home})
    quenth_home_environment(environment ${home})
    quenth_home_properties(${name} own_home "ENVIRONMENT_MODIFICATION \"${environment}\"")
  endforeach()
endfunction()
