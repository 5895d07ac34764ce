# Puts the built applications where the installer looks for its payload, as packaging would:
#   cmake -DAPP=<Velnor Quenth.app> [-DADDIN=<Velnor Quenth Orvane.app>]
#         -DPAYLOAD=<installer bundle>/Contents/Resources/QuenthApp -P Payload.cmake
# Each bundle is copied whole (links as links) and files gone from the build are removed from the
# copy; the add-in's bundle is an empty one while the add-in is not built.
cmake_minimum_required(VERSION 3.25)
foreach(var APP PAYLOAD)
  if(NOT ${var})
    message(FATAL_ERROR "Payload.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${APP}")
  message(FATAL_ERROR "no application bundle at ${APP}")
endif()
function(copy_bundle bundle)
  get_filename_component(name "${bundle}" NAME)
  set(copy "${PAYLOAD}/${name}")
  file(GLOB_RECURSE built RELATIVE "${bundle}" "${bundle}/*")
  file(GLOB_RECURSE copied RELATIVE "${copy}" "${copy}/*")
  foreach(entry IN LISTS copied)
    if(NOT entry IN_LIST built)
      file(REMOVE "${copy}/${entry}")
    endif()
  endforeach()
  # Unchanged files (same time stamp) are not copied again.
  file(COPY "${bundle}" DESTINATION "${PAYLOAD}")
endfunction()
copy_bundle("${APP}")
if(ADDIN AND IS_DIRECTORY "${ADDIN}/Contents/MacOS")
  copy_bundle("${ADDIN}")
else()
  file(MAKE_DIRECTORY "${PAYLOAD}/Velnor Quenth Orvane.app/Contents")
endif()
