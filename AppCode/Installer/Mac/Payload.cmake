# Puts the built applications where the installer looks for its payload, as packaging would:
#   cmake -DAPP=<Velnor Quenth.app> -DPAYLOAD=<installer bundle>/Contents/Resources/QuenthApp -P Payload.cmake
# The application bundle is copied whole (links as links), files gone from the build are removed
# from the copy, and the legacy add-in's bundle is an empty one until the add-in is built.
cmake_minimum_required(VERSION 3.25)
foreach(var APP PAYLOAD)
  if(NOT ${var})
    message(FATAL_ERROR "Payload.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${APP}")
  message(FATAL_ERROR "no application bundle at ${APP}")
endif()
get_filename_component(name "${APP}" NAME)
set(copy "${PAYLOAD}/${name}")
file(GLOB_RECURSE built RELATIVE "${APP}" "${APP}/*")
file(GLOB_RECURSE copied RELATIVE "${copy}" "${copy}/*")
foreach(entry IN LISTS copied)
  if(NOT entry IN_LIST built)
    file(REMOVE "${copy}/${entry}")
  endif()
endforeach()
# Unchanged files (same time stamp) are not copied again.
file(COPY "${APP}" DESTINATION "${PAYLOAD}")
file(MAKE_DIRECTORY "${PAYLOAD}/Velnor Quenth Orvane.app/Contents")
