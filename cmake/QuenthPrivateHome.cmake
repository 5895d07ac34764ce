# quenth_private_home(<test binary> ...)
# Runs every case of the binaries with HOME in an empty folder of the build tree and the XDG
# folders unset, so that they follow it. The cases keep what they store under roots of their own;
# a last check fails, naming what it found, if anything appeared in that home all the same.
set(QUENTH_PRIVATE_HOME_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuenthPrivateHomeCheck.cmake)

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
  set(environment "HOME=set:${home}")
  foreach(variable XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME)
    string(APPEND environment ";${variable}=unset:")
  endforeach()
  foreach(name IN LISTS ARGN)
    # Read after the discovered cases, like the labels quenth_test sets.
    set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_private_home.cmake)
    file(WRITE ${props}
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES FIXTURES_REQUIRED private_home\n"
      "    ENVIRONMENT_MODIFICATION \"${environment}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
  endforeach()
endfunction()
