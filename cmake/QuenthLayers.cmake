# The layers of our libraries, lowest first; the libraries of one entry form one layer. A library
# links only libraries of lower layers, so dependencies point one way and no two libraries need
# each other; every library is listed. Test-only libraries (the test peers and each library's
# doubles, <name>_testing) stand outside the table: they may link what they need, and only tests,
# fuzz targets, benchmarks and other test-only libraries link them. Programs, tests, fuzz targets
# and benchmarks stand above every layer.
set(QUENTH_LAYERS
  # stand-ins for platform services that are not on Linux
  "mac cef plist nstask audiodevices avcapture desktop"
  "webrtc"
  "launchd launchservices appkit desktopinput"
  # the RTMP client library and the VP6 encoder
  "zmpcommon vp6enc"
  "zmpnetworkio"
  "zmpcore"
  "zmpconnector"
  # the browser-shell application
  "app_base audio_base"
  "bridge_media ui echo_canceller offline_recorder"
  "media bridge_codecs bridge_videocodecs"
  "bridge media_camera media_screen"
  "bridge_gateway"
  "app_services media_system_audio screen_dialog screen_control"
  "media_audio"
  "extensions app_update"
  "app"
  # the detector, the installer and the presentation converter
  "detector_core installer_core converter"
  # the legacy add-in: runtime memory, the core's stand-ins, the core utilities, the platform globals
  "vmmemory"
  "addin_standins"
  "addincore"
  "osx"
)
set(QUENTH_TEST_LIBRARIES testpeers fakeprograms)

function(quenth_is_test_only target out)
  if(target MATCHES "_testing$" OR target IN_LIST QUENTH_TEST_LIBRARIES)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

function(quenth_layer_of target out)
  set(index 0)
  foreach(entry IN LISTS QUENTH_LAYERS)
    string(REPLACE " " ";" names "${entry}")
    if(target IN_LIST names)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Our targets that <target> names in a link property, aliases resolved and generator
# expressions other than LINK_ONLY dropped.
function(quenth_linked_targets target property out)
  get_target_property(links ${target} ${property})
  set(result "")
  foreach(link IN LISTS links)
    set(usage ON)
    if(link MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(link ${CMAKE_MATCH_1})
      set(usage OFF)
    endif()
    if(NOT TARGET ${link})
      continue()
    endif()
    get_target_property(aliased ${link} ALIASED_TARGET)
    if(aliased)
      set(link ${aliased})
    endif()
    get_property(ours GLOBAL PROPERTY QUENTH_TARGETS)
    if(link IN_LIST ours)
      list(APPEND result "${link}|${usage}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The targets whose headers <target> sees: what it links, and what those pass on publicly.
function(quenth_visible_targets target out)
  set(seen "")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    quenth_linked_targets(${target} INTERFACE_LINK_LIBRARIES queue)
  else()
    quenth_linked_targets(${target} LINK_LIBRARIES queue)
  endif()
  while(queue)
    list(POP_FRONT queue item)
    string(REPLACE "|" ";" parts "${item}")
    list(GET parts 0 name)
    list(GET parts 1 usage)
    if(NOT usage OR name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${name})
    quenth_linked_targets(${name} INTERFACE_LINK_LIBRARIES more)
    list(APPEND queue ${more})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The header prefixes that sources of <target> may include: its own, those of what it sees, and
# "<prefix>/testing" for each library whose doubles (<library>_testing) it sees or is.
function(quenth_allowed_prefixes target out)
  quenth_visible_targets(${target} visible)
  set(allowed "")
  foreach(other IN LISTS target visible)
    get_target_property(more ${other} QUENTH_HEADER_PREFIXES)
    if(more)
      list(APPEND allowed ${more})
    endif()
    if(other MATCHES "^(.+)_testing$")
      set(library ${CMAKE_MATCH_1})
      if(TARGET ${library})
        get_target_property(library_prefixes ${library} QUENTH_HEADER_PREFIXES)
        foreach(prefix IN LISTS library_prefixes)
          list(APPEND allowed ${prefix}/testing)
        endforeach()
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# Checks the link direction of every library against the table, then writes the manifest of
# header prefixes and the prefixes each source folder may include, which the layer test reads.
function(quenth_check_layers)
  get_property(targets GLOBAL PROPERTY QUENTH_TARGETS)
  set(errors "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|INTERFACE)_LIBRARY$")
      continue()
    endif()
    quenth_is_test_only(${target} test_only)
    quenth_layer_of(${target} layer)
    if(test_only)
      if(NOT layer STREQUAL "")
        list(APPEND errors "test-only library ${target} stands in the layer table")
      endif()
      continue()
    endif()
    if(layer STREQUAL "")
      list(APPEND errors "library ${target} has no layer in cmake/QuenthLayers.cmake")
      continue()
    endif()
    quenth_linked_targets(${target} LINK_LIBRARIES links)
    quenth_linked_targets(${target} INTERFACE_LINK_LIBRARIES interface_links)
    list(APPEND links ${interface_links})
    foreach(item IN LISTS links)
      string(REPLACE "|" ";" parts "${item}")
      list(GET parts 0 dep)
      quenth_is_test_only(${dep} dep_test_only)
      quenth_layer_of(${dep} dep_layer)
      if(dep_test_only)
        list(APPEND errors "library ${target} links the test-only library ${dep}")
      elseif(dep_layer STREQUAL "")
        continue()  # reported on its own
      elseif(NOT dep_layer LESS layer)
        list(APPEND errors "library ${target} (layer ${layer}) links ${dep} (layer ${dep_layer}), which is not below it")
      endif()
    endforeach()
  endforeach()

  # Every library of ours is declared through the helpers, so that none escapes the table.
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    set_property(GLOBAL APPEND PROPERTY QUENTH_PROCESSED_FOLDERS ${folder})
    get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${children})
    get_property(declared DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(declared_target IN LISTS declared)
      get_target_property(type ${declared_target} TYPE)
      # A loadable module is a deliverable, as a program is.
      if(type MATCHES "_LIBRARY$" AND NOT type STREQUAL "MODULE_LIBRARY" AND NOT declared_target IN_LIST targets)
        list(APPEND errors "library ${declared_target} is not declared with quenth_library or quenth_testing_library")
      endif()
    endforeach()
  endwhile()

  # Every folder of the tree that holds a CMakeLists.txt is in the build: a folder that nobody
  # lists would drop out silently, tests and all.
  file(GLOB_RECURSE listfiles LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/*/CMakeLists.txt)
  get_property(processed GLOBAL PROPERTY QUENTH_PROCESSED_FOLDERS)
  foreach(listfile IN LISTS listfiles)
    if(listfile MATCHES "^(build|\\.git)/" OR listfile MATCHES "/(corpus[^/]*|data)/")
      continue()
    endif()
    cmake_path(GET listfile PARENT_PATH folder)
    # Configurations without tests leave the tests and their helpers out on purpose.
    if(NOT QUENTH_BUILD_TESTS AND "/${folder}/" MATCHES "/(tests|testing|[A-Za-z0-9_]+_testing)/")
      continue()
    endif()
    if(NOT "${PROJECT_SOURCE_DIR}/${folder}" IN_LIST processed)
      list(APPEND errors "folder ${folder} has a CMakeLists.txt but no add_subdirectory names it")
    endif()
  endforeach()

  # Nothing reaches into another folder: include folders in the source tree are the target's own
  # folder or one above it (a library's tests see its private headers), and sources are the
  # target's own or those of a header folder it exposes.
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} QUENTH_SOURCE_FOLDER)
    get_property(header_dirs GLOBAL PROPERTY QUENTH_HEADER_DIRS)
    set(own ${folder})
    foreach(entry IN LISTS header_dirs)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 owner)
      list(GET parts 2 dir)
      if(owner STREQUAL target)
        list(APPEND own ${dir})
      endif()
    endforeach()
    get_target_property(includes ${target} INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS includes)
      if(NOT dir OR dir MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${dir}")
        continue()
      endif()
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${dir}" NORMALIZE in_source)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${dir}" NORMALIZE in_build)
      if(NOT in_source OR in_build)
        continue()
      endif()
      cmake_path(IS_PREFIX dir "${folder}" NORMALIZE above)
      if(NOT above)
        list(APPEND errors "${target} includes from ${dir}, another target's folder")
      endif()
    endforeach()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        continue()
      endif()
      # Sources generated or copied into the build tree are the target's own.
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${source}" NORMALIZE generated)
      if(generated)
        continue()
      endif()
      set(mine OFF)
      foreach(dir IN LISTS own)
        cmake_path(IS_PREFIX dir "${source}" NORMALIZE inside)
        if(inside)
          set(mine ON)
        endif()
      endforeach()
      if(NOT mine)
        list(APPEND errors "${target} compiles ${source}, a source of another folder")
      endif()
    endforeach()
  endforeach()
  if(errors)
    list(REMOVE_DUPLICATES errors)
    string(REPLACE ";" "\n  " text "${errors}")
    message(FATAL_ERROR "Layer check failed:\n  ${text}")
  endif()

  set(manifest "")
  get_property(header_dirs GLOBAL PROPERTY QUENTH_HEADER_DIRS)
  foreach(entry IN LISTS header_dirs)
    string(REPLACE "|" "\t" line "${entry}")
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 prefix)
    list(GET parts 2 dir)
    string(APPEND manifest "prefix\t${prefix}\t${target}\t${dir}\n")
    # A library's header folder outside its source folder belongs to it as well.
    quenth_allowed_prefixes(${target} allowed)
    string(REPLACE ";" "\t" allowed "${allowed}")
    string(APPEND manifest "folder\t${dir}\t${allowed}\n")
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} QUENTH_SOURCE_FOLDER)
    quenth_allowed_prefixes(${target} allowed)
    string(REPLACE ";" "\t" allowed "${allowed}")
    string(APPEND manifest "folder\t${folder}\t${allowed}\n")
    if(folder MATCHES "/tests$")
      string(APPEND manifest "tests\t${folder}\n")
    endif()
  endforeach()
  # Folders of tests, fuzz targets or benchmarks that this configuration does not build are
  # checked against what they would link.
  get_property(unbuilt GLOBAL PROPERTY QUENTH_UNBUILT)
  get_property(ours GLOBAL PROPERTY QUENTH_TARGETS)
  foreach(entry IN LISTS unbuilt)
    string(REPLACE "|" ";" parts "${entry}")
    list(POP_FRONT parts folder)
    set(allowed "")
    foreach(dep IN LISTS parts)
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(aliased ${dep} ALIASED_TARGET)
      if(aliased)
        set(dep ${aliased})
      endif()
      if(dep IN_LIST ours)
        quenth_allowed_prefixes(${dep} more)
        list(APPEND allowed ${more})
      endif()
    endforeach()
    string(REPLACE ";" "\t" allowed "${allowed}")
    string(APPEND manifest "folder\t${folder}\t${allowed}\n")
  endforeach()
  set(path ${CMAKE_BINARY_DIR}/layers.manifest)
  file(WRITE ${path}.new "${manifest}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  if(QUENTH_BUILD_TESTS)
    find_program(QUENTH_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
    add_test(NAME layers.IncludesPointOnlyAtLinkedTargets
      COMMAND ${QUENTH_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/layers/check_includes.py ${path} ${PROJECT_SOURCE_DIR})
    add_test(NAME layers.CheckerFindsAnUpwardInclude
      COMMAND ${QUENTH_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/layers/check_includes_test.py)
    set_tests_properties(layers.IncludesPointOnlyAtLinkedTargets layers.CheckerFindsAnUpwardInclude
      PROPERTIES LABELS unit)
  endif()
endfunction()
