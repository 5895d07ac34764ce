# Every product is a stack of layers, and a stack names the stacks it may use. A library links
# only libraries of the layers its own layer stands on (ON, followed downwards) and of the stacks
# its stack uses: "stack" for all of it, "stack:layer" for that layer and what it stands on.
# Libraries of one layer are siblings and do not link each other; layers that do not reach each
# other are siblings too. Every library is listed; a row may name libraries that do not exist
# yet, so that the folders still to be filled have their place. Test-only libraries (the test
# peers and each library's doubles, <name>_testing) stand outside the table: they may link what
# they need, and only tests, fuzz targets, benchmarks and other test-only libraries link them.
# Programs, tests, fuzz targets and benchmarks stand above every stack.

# quenth_stack(<stack> [USES <stack>|<stack>:<layer> ...])
function(quenth_stack stack)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  get_property(known GLOBAL PROPERTY QUENTH_STACKS)
  if(stack IN_LIST known)
    message(FATAL_ERROR "stack ${stack} is declared twice")
  endif()
  foreach(use IN LISTS ARG_USES)
    string(REPLACE ":" ";" parts "${use}")
    list(GET parts 0 used)
    if(NOT used IN_LIST known)
      message(FATAL_ERROR "stack ${stack} uses ${use}, which is not declared above it")
    endif()
    list(LENGTH parts count)
    if(count GREATER 1)
      list(GET parts 1 layer)
      get_property(layers GLOBAL PROPERTY QUENTH_STACK_${used}_LAYERS)
      if(NOT layer IN_LIST layers)
        message(FATAL_ERROR "stack ${stack} uses ${use}: stack ${used} has no layer ${layer}")
      endif()
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUENTH_STACKS ${stack})
  set_property(GLOBAL PROPERTY QUENTH_STACK_${stack}_USES ${ARG_USES})
endfunction()

# quenth_product_folder(): the calling folder holds a product (a program and the libraries that
# only it uses). A product stands on everything of its stack: no library outside the folder links
# one of its libraries, and no file outside it includes its headers.
function(quenth_product_folder)
  set_property(GLOBAL APPEND PROPERTY QUENTH_PRODUCT_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# quenth_packages(<listing>): the calling folder's subfolders are the packages of its library, in
# the order bottom up, and with the upward includes still allowed, that <listing> gives; the
# include check holds each package to it.
function(quenth_packages listing)
  set_property(GLOBAL APPEND PROPERTY QUENTH_PACKAGE_FOLDERS
    "${CMAKE_CURRENT_SOURCE_DIR}|${CMAKE_CURRENT_SOURCE_DIR}/${listing}")
endfunction()

# The product folder that holds <folder>, or empty.
function(quenth_product_of folder out)
  set(${out} "" PARENT_SCOPE)
  get_property(products GLOBAL PROPERTY QUENTH_PRODUCT_FOLDERS)
  foreach(product IN LISTS products)
    cmake_path(IS_PREFIX product "${folder}" NORMALIZE inside)
    if(inside)
      set(${out} ${product} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# quenth_layer(<stack> <layer> [ON <layer> ...] LIBS <library> ...)
function(quenth_layer stack layer)
  cmake_parse_arguments(ARG "" "" "ON;LIBS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_LIBS)
    message(FATAL_ERROR "quenth_layer(${stack} ${layer}): takes [ON <layer> ...] LIBS <library> ...")
  endif()
  get_property(known GLOBAL PROPERTY QUENTH_STACKS)
  if(NOT stack IN_LIST known)
    message(FATAL_ERROR "layer ${layer}: stack ${stack} is not declared")
  endif()
  get_property(layers GLOBAL PROPERTY QUENTH_STACK_${stack}_LAYERS)
  if(layer IN_LIST layers)
    message(FATAL_ERROR "stack ${stack} has layer ${layer} twice")
  endif()
  # What a layer stands on is listed before it, so the table reads bottom up and has no cycle.
  set(below "")
  foreach(on IN LISTS ARG_ON)
    if(NOT on IN_LIST layers)
      message(FATAL_ERROR "layer ${stack}:${layer} stands on ${on}, which is not a layer of ${stack} above it in the table")
    endif()
    get_property(more GLOBAL PROPERTY QUENTH_LAYER_${stack}:${on}_BELOW)
    list(APPEND below ${stack}:${on} ${more})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set_property(GLOBAL APPEND PROPERTY QUENTH_STACK_${stack}_LAYERS ${layer})
  set_property(GLOBAL PROPERTY QUENTH_LAYER_${stack}:${layer}_BELOW ${below})
  foreach(library IN LISTS ARG_LIBS)
    get_property(taken GLOBAL PROPERTY QUENTH_LAYER_OF_${library})
    if(taken)
      message(FATAL_ERROR "library ${library} stands in ${taken} and in ${stack}:${layer}")
    endif()
    set_property(GLOBAL PROPERTY QUENTH_LAYER_OF_${library} ${stack}:${layer})
  endforeach()
endfunction()

# The platform stand-ins: one folder per platform service that is not on Linux, and the engine.
quenth_stack(platform)
quenth_layer(platform foundation LIBS mac plist nstask audiodevices avcapture desktop webrtc commandline)
quenth_layer(platform services ON foundation LIBS launchd launchservices appkit desktopinput)
quenth_layer(platform engines LIBS cef_engines cef_webkit)
quenth_layer(platform engine ON engines LIBS cef)
# The window server puts the toolkit's windows on a GTK display.
quenth_layer(platform windows ON services LIBS appkitgtk)

# The RTMP client library and the VP6 encoder: they know nothing of the application.
quenth_stack(rtmp)
quenth_layer(rtmp common LIBS zmpcommon)
quenth_layer(rtmp networkio ON common LIBS zmpnetworkio)
quenth_layer(rtmp core ON networkio LIBS zmpcore)
quenth_layer(rtmp connector ON core LIBS zmpconnector)
quenth_layer(rtmp codecs LIBS vp6enc speechcodec)

# The browser-shell application (AppCode/).
quenth_stack(app USES platform rtmp)
quenth_layer(app base LIBS app_base audio_base)
quenth_layer(app values ON base LIBS bridge_media ui echo_canceller offline_recorder)
quenth_layer(app codecs ON values LIBS media bridge_codecs bridge_videocodecs)
quenth_layer(app streams ON codecs LIBS bridge media_camera media_screen)
quenth_layer(app gateway ON streams LIBS bridge_gateway)
quenth_layer(app services ON gateway LIBS app_services media_system_audio screen_dialog screen_control)
quenth_layer(app audio ON services LIBS media_audio)
quenth_layer(app extensions ON audio LIBS extensions app_update)
quenth_layer(app shell ON extensions LIBS app)

# The detector, the installer and the presentation converter: programs of their own on the
# platform's services, sharing nothing with the application.
quenth_stack(detector USES platform:services)
quenth_layer(detector core LIBS detector_core)
quenth_stack(installer USES platform:services)
quenth_layer(installer core LIBS installer_core)
quenth_stack(converter USES platform:services)
quenth_layer(converter plugin LIBS converter)

# The legacy add-in (addin/): it shares nothing with the application; it may use the RTMP library
# and the codecs. The script VM and the media SDK stand side by side on the core and the platform.
# Its modal panels are models of the platform's UI toolkit, and the remote control of a shared
# screen posts through its input injector (both platform services).
quenth_stack(addin USES rtmp platform:services)
quenth_layer(addin platform LIBS addinplatform)
# The RTMFP library: counted objects, buffers, cryptography, packets, sessions and flows. It needs
# only the allocator and its host's clock; the rest of the runtime may use its digests.
quenth_layer(addin rtmfp ON platform LIBS rtmfp)
quenth_layer(addin memory ON platform LIBS vmmemory)
quenth_layer(addin vmthreads ON memory LIBS zvmthreads)
quenth_layer(addin regex ON memory LIBS zvmregex)
# Stand-ins for the script VM's text and number services until the VM provides them.
quenth_layer(addin standins ON memory LIBS addin_standins)
# The VM's unit case mapping, on nothing: the core's text utilities map case through it too.
quenth_layer(addin casemap LIBS zvmcasemap)
quenth_layer(addin core ON memory standins casemap regex LIBS addincore)
quenth_layer(addin iccprofile ON core LIBS addiniccprofile)
quenth_layer(addin globalization ON memory LIBS addinglobalization)
# The X11 CLIPBOARD selection: script's Clipboard and the platform's text pasteboard carry it.
quenth_layer(addin macclipboard ON core LIBS addinmacclipboard)
quenth_layer(addin platformglobals ON iccprofile globalization macclipboard LIBS osx)
quenth_layer(addin filestream ON core LIBS addinfilestream)
quenth_layer(addin mp4 ON filestream LIBS addinmp4)
# The sound codec engines: they know no player.
quenth_layer(addin g711 LIBS g711codec)
quenth_layer(addin aac LIBS aaccodec)
quenth_layer(addin sndcodec ON platform g711 aac LIBS sndcodec)
quenth_layer(addin ratewrapper ON platform LIBS ratewrapper)
quenth_layer(addin soundshifter ON ratewrapper sndcodec LIBS soundshifter)
quenth_layer(addin sndmix ON soundshifter core LIBS sndmix)
# Timelines play their movies' sounds through the mixer.
quenth_layer(addin splay ON core sndmix LIBS addinsplay)
# The image codecs: bitmaps of the display tree from the bytes of a movie's tags or of a file.
quenth_layer(addin genericjpeg ON splay LIBS genericjpeg)
quenth_layer(addin pngdecoder ON splay LIBS addinpngdecoder)
quenth_layer(addin gifreader ON splay LIBS addingifreader)
quenth_layer(addin texturedecoder LIBS addintexturedecoder)
# The JPEG XR codec, on nothing: it knows no player.
quenth_layer(addin jpegxr LIBS addinjpegxr)
# The texture loader: JPEG XR levels on the codec and the core's background threads, previews in bitmaps.
quenth_layer(addin quartex ON core splay jpegxr texturedecoder LIBS addinquartex)
# The text library, on nothing: it knows no player.
quenth_layer(addin text LIBS skelvtext)
# Cross-domain policy files, on the core; the player reads them for data loads from other origins.
quenth_layer(addin securitypolicy ON core rtmfp LIBS addinsecuritypolicy)
# The player core stands on the mixer: it is the mixer's player; the image codecs decode the images loads bring.
quenth_layer(addin player ON splay sndmix genericjpeg pngdecoder gifreader jpegxr quartex securitypolicy LIBS addinplayer)
# The shader engine: the software interpreter, and the bytecode reader that translates for it.
quenth_layer(addin ssmir ON platform LIBS addinssmir)
quenth_layer(addin raster ON splay ssmir LIBS addinraster)
# The stroker reads its line's fill to pass plain strokes through.
quenth_layer(addin sstroker ON splay raster LIBS addinsstroker)
# GPU shader token streams and their limits, for the GPU back-ends and the StageVideo surfaces.
quenth_layer(addin shadercode ON platform LIBS addinshadercode)
# The display-side video codecs (VP6, Sorenson) on libavcodec, their colour output and the H.264 parameter sets
# and the StageVideo surfaces' compositor shader; the rasterizer reads their pictures through its video-source interface.
quenth_layer(addin videocodec ON splay raster shadercode LIBS addinvideocodec)
# Text fields: the drawing device, then the field model with its layout, editing, HTML text and style sheets (the display list's
# edit-text objects hold their field models).
quenth_layer(addin device ON core LIBS addindevice)
quenth_layer(addin edittext ON device LIBS addinedittext)
# The distance-field glyph rasterizer (outlines in, coverage out) and its renderer of raster glyph fills.
quenth_layer(addin saffron ON raster LIBS addinsaffron)
# The display list's render update and hit tests: the tree into the rasterizer, for the player (fields' advanced
# anti-aliased glyphs through the distance-field renderer).
quenth_layer(addin skelvsupport ON text memory LIBS addinskelvsupport)
quenth_layer(addin textsobject ON skelvsupport text LIBS addintextsobject)
# The 2.5D drawing of cached surfaces: projected, clipped polygons with a perspective bitmap fill into the rasterizer.
quenth_layer(addin render3d ON core raster LIBS addinrender3d)
quenth_layer(addin sdisplay ON player raster sstroker videocodec edittext text saffron textsobject render3d LIBS addinsdisplay)
# The shader bytecode reader, translating for the interpreter.
quenth_layer(addin hbc ON ssmir LIBS addinhbc)
# The native bitmap filters over the rasterizer's gradient ramps, the tag parser and the shader programs.
quenth_layer(addin bmpfilters ON raster hbc LIBS addinbmpfilters)
# The render surfaces of cached display objects over the filters, drawn in the display list's render update (3D
# objects through the 2.5D renderer).
quenth_layer(addin mcbmpcache ON bmpfilters sdisplay render3d LIBS addinmcbmpcache)
# The legacy script engine: the action interpreter that the player's frame step hands the timelines'
# blocks to, on the player's targets, clips and request queue, and the
# display list's drawing command lists.
quenth_layer(addin sharedobject ON core LIBS addinsharedobject)
quenth_layer(addin privacyui ON sharedobject LIBS addinprivacy)
quenth_layer(addin macsoundmix ON sndmix LIBS macsoundmix)
# The player's telemetry: stream coder, session, transport, metrics agent and sampler.
quenth_layer(addin telemetry ON core platformglobals LIBS addintelemetry)
# The Stage3D core on the core's canvas: contexts, resources, the null back-end and Pixasm validation over the shader
# token streams' limit reports; DXT compression in the telemetry library's band jobs.
quenth_layer(addin bitmap3d ON core shadercode telemetry LIBS addinbitmap3d)
# The back-end-neutral shader builder and shader pair interfaces of the Stage3D back-ends.
quenth_layer(addin gpu ON bitmap3d LIBS addingpu)
# The Stage3D OpenGL back-end and its GLSL, on a GL context it is given.
quenth_layer(addin stage3dgl ON gpu LIBS addinstage3dgl)
quenth_layer(addin lcexchangedata ON core LIBS addinlcexchange)
quenth_layer(addin localconnection ON lcexchangedata LIBS addinlocalconnection)
# The peer-to-peer group core: group specifiers, which streams read too, and groups on the RTMFP
# library.
quenth_layer(addin groupcore ON core rtmfp LIBS addingroupcore)
# The player's side of RTMFP connections: UDP sockets and the network loop around the RTMFP instance.
quenth_layer(addin rtmfpinterface ON core rtmfp groupcore LIBS addinrtmfpinterface)
# The video pipeline's picture types.
quenth_layer(addin video ON platform sndmix sharedobject filestream mp4 groupcore LIBS addinvideo)
# The asynchronous decoder's adapters over the codecs' decoder kit.
quenth_layer(addin videoadapters ON video videocodec sndcodec LIBS addinvideoadapters)
# StageVideo planes without hardware: the software flip chains over the pictures and the codecs' colour state.
quenth_layer(addin stagevideo ON video videocodec LIBS addinstagevideo)
# The add-in's connection to a media server on the RTMP library, carrying the streams.
quenth_layer(addin netconnection ON video videocodec rtmfpinterface LIBS addinnetconnection)
# The camera core of each capture device: settings, mode choice, frame limiter and frame ring.
quenth_layer(addin camera ON core LIBS addincamera)
# The machine's cameras and the camera manager, on the platform's camera layer and the kit's colour converter.
quenth_layer(addin maccamera ON camera videocodec LIBS addinmaccamera)
# The camera's VP6 compressor over the VP6 encoder, on the camera core and the stream's messages.
quenth_layer(addin vp6compressor ON camera video videocodec LIBS addinvp6compressor)
# Stand-in: the capture subsystem's cameras and microphones, which publishing streams send from.
quenth_layer(addin capture ON video videocodec camera vp6compressor sndcodec g711 macsoundmix LIBS addincapture)
# The external interface's texts and callback table, on the core.
quenth_layer(addin externalinterface ON core LIBS addinexternalinterface)
# The legacy script engine stands on the streams and their connection too (NetConnection, NetStream).
quenth_layer(addin sdoactions ON player sdisplay bmpfilters mcbmpcache securitypolicy platformglobals sharedobject privacyui netconnection videoadapters localconnection capture maccamera externalinterface LIBS addinsdoactions)
# The text library's host side, on the text library and the VM's memory.
# The legacy script objects of text fields, on the legacy engine and the text fields.
quenth_layer(addin textfieldobject ON sdoactions sdisplay edittext saffron bmpfilters LIBS addintextfieldobject)
# The platform's drawing device: device fonts through fontconfig, measured with FreeType.
quenth_layer(addin macdevice ON device LIBS macdevice)
quenth_layer(addin macdisplay ON core LIBS addinmacdisplay)
# Game controllers: devices, controls and their evdev source.
quenth_layer(addin gameinput ON core LIBS addingameinput)
quenth_layer(addin videoshader ON shadercode LIBS addinvideoshader)
quenth_layer(addin macopengl ON macdisplay splay videoshader videocodec stage3dgl globalization LIBS addinmacopengl)
quenth_layer(addin opcodes ON core LIBS zvmopcodes)
quenth_layer(addin vmcore ON opcodes LIBS zvmcore)
quenth_layer(addin vmworkers ON vmcore vmthreads LIBS zvmworkers)
quenth_layer(addin exec ON vmcore LIBS zvmexec)
quenth_layer(addin lir ON vmcore LIBS zvmlir)
quenth_layer(addin x64 ON lir LIBS zvmx64)
quenth_layer(addin jit ON x64 exec LIBS zvmjit)
quenth_layer(addin builtin ON jit vmworkers LIBS zvmbuiltin)
# The player's X11 window, its platform window object, its view client and the screen surface the View draws into.
quenth_layer(addin playerwindow ON sdoactions macdisplay macopengl stagevideo LIBS addinplayerwindow)
# The standalone player's factory of platform objects, whose window is the player window's.
quenth_layer(addin playerfactory ON playerwindow core memory LIBS addinplayerfactory)
# The platform player on the program's main run loop, and the stage snapshots of automation.
# The common player services: the layer between the core player and the platform player.
quenth_layer(addin commonplayer ON sdoactions player LIBS addincommonplayer)
# The player's modal panels on the platform's UI toolkit.
quenth_layer(addin dialogs ON core LIBS addindialogs)
# The player's printer: print panels, PDF pages and the print operation.
quenth_layer(addin print ON commonplayer macdevice LIBS addinprint)
# Cursor files: their reader and writer.
quenth_layer(addin cursorfile LIBS addincursorfile)
quenth_layer(addin platformplayer ON commonplayer playerwindow playerfactory dialogs print cursorfile LIBS addinplatformplayer)
quenth_layer(addin stagecapture ON raster LIBS addinstagecapture)
# The browser-engine helper, its digests and download, and the provider of a script's web page.
quenth_layer(addin browserprovider ON platformplayer commonplayer LIBS addinbrowserprovider)
quenth_layer(addin mediakernel ON platform LIBS mediakernel)
quenth_layer(addin boxes LIBS z4vboxes)
# The offline recorder's file writers and encoders.
quenth_layer(addin recorder ON filestream sharedobject boxes vp6compressor LIBS addinrecorder)
quenth_layer(addin offlinerecorder ON recorder sndmix player capture LIBS addinofflinerecorder)
quenth_layer(addin mediaengine ON mediakernel LIBS mediaengine)
quenth_layer(addin medianet ON mediaengine LIBS medianet)
quenth_layer(addin mediamanifest ON medianet LIBS mediamanifest)
quenth_layer(addin mediahls ON mediamanifest LIBS mediahls)
quenth_layer(addin mediadash ON mediamanifest LIBS mediadash)
quenth_layer(addin mediaaudiocodec ON mediaengine LIBS mediaaudiocodec)
quenth_layer(addin mediaparamsets ON mediaengine LIBS mediaparamsets)
quenth_layer(addin mediaplayback ON mediaengine LIBS mediaplayback)
quenth_layer(addin mediaavdecoders ON mediaaudiocodec mediaplayback aac LIBS mediaavdecoders)
quenth_layer(addin mediaratestretch ON mediaplayback LIBS mediaratestretch)
quenth_layer(addin mediashadertoken ON shadercode LIBS mediashadertoken)
quenth_layer(addin mediaisobox LIBS mediaisobox)
quenth_layer(addin mediademux ON mediaparamsets mediaisobox LIBS mediademux)
quenth_layer(addin mediaprogressive ON mediamanifest mediademux LIBS mediaprogressive)
quenth_layer(addin mediastreaming ON mediademux mediaplayback medianet LIBS mediastreaming)
quenth_layer(addin mediaperiodstandin ON mediaplayback mediahls mediadash mediaprogressive LIBS mediaperiodstandin)
# The SDK's player drives the streaming source and the presenter.
quenth_layer(addin mediaplayersdk ON mediastreaming LIBS mediaplayersdk)
quenth_layer(addin mediaads ON mediaplayersdk medianet LIBS mediaads)
quenth_layer(addin mediaadsignal ON mediaads medianet LIBS mediaadsignal)
# The bridge that lends the player and the media engine each other's network stacks, and the
# player's media engine that holds it.
quenth_layer(addin nativeloader ON player securitypolicy medianet LIBS addinnativeloader)
# The script host, with the media SDK's script bindings on the SDK and its ads.
quenth_layer(addin glue ON builtin platformglobals globalization skelvsupport player telemetry sndmix macsoundmix bmpfilters sdisplay mcbmpcache sdoactions jpegxr
  privacyui localconnection netconnection videoadapters capture maccamera mediaplayersdk mediaads offlinerecorder mediaadsignal bitmap3d stagevideo quartex macclipboard browserprovider gameinput stagecapture nativeloader LIBS zvmglue)
# The add-in program's application: launch arguments, user defaults, the player it makes with its
# script host, window and sound.
quenth_layer(addin shell ON glue platformplayer browserprovider stagecapture macsoundmix macdevice textfieldobject stage3dgl mediaavdecoders mediaperiodstandin mediaratestretch LIBS addinshell)

# The script VM's tools (ABC writer, assembler, native generator, script compiler): only
# tests, programs and the build's generators use them; shipped libraries never link them.
quenth_stack(tools USES addin:opcodes addin:splay)
quenth_layer(tools abc LIBS zscabc)
quenth_layer(tools asm ON abc LIBS zscasm)
quenth_layer(tools compiler ON abc LIBS zsclang)
quenth_layer(tools strip ON compiler LIBS zscstrip)
quenth_layer(tools sema ON compiler LIBS zscsema)
quenth_layer(tools codegen ON sema abc LIBS zsccodegen)
quenth_layer(tools driver ON codegen asm LIBS zscdriver)
quenth_layer(tools natives ON asm driver LIBS zvmnatgen)
quenth_layer(tools dwz ON asm LIBS dwzwriter)
quenth_layer(tools hbcasm LIBS hbcasm)

set(QUENTH_TEST_LIBRARIES testpeers fakeprograms benchreport)
set(QUENTH_LAYER_CHECKER ${CMAKE_CURRENT_LIST_DIR}/../tools/layers/check_includes.py)

function(quenth_is_test_only target out)
  if(target MATCHES "_testing$" OR target IN_LIST QUENTH_TEST_LIBRARIES)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# "<stack>:<layer>" of a library, empty when the table does not list it.
function(quenth_layer_of target out)
  get_property(layer GLOBAL PROPERTY QUENTH_LAYER_OF_${target})
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Whether a library of layer <from> may link one of layer <to>.
function(quenth_layer_may_use from to out)
  set(${out} ON PARENT_SCOPE)
  get_property(below GLOBAL PROPERTY QUENTH_LAYER_${from}_BELOW)
  if(to IN_LIST below)
    return()
  endif()
  string(REPLACE ":" ";" parts "${from}")
  list(GET parts 0 stack)
  string(REPLACE ":" ";" parts "${to}")
  list(GET parts 0 to_stack)
  get_property(uses GLOBAL PROPERTY QUENTH_STACK_${stack}_USES)
  foreach(use IN LISTS uses)
    if(use STREQUAL to_stack)
      return()
    endif()
    if(use STREQUAL to)
      return()
    endif()
    get_property(use_below GLOBAL PROPERTY QUENTH_LAYER_${use}_BELOW)
    if(use MATCHES ":" AND to IN_LIST use_below)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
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

# The folders that hold a target's files: its source folder and the header folders it exposes.
function(quenth_own_folders target out)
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
  set(${out} ${own} PARENT_SCOPE)
endfunction()

# Writes what the twin check reads, one record a line, fields split by tabs:
#   library <target> <folder> ...   a library and the folders that hold its headers
#   sources <target> <file> ...      its sources in the source tree
#   links   <target> <target> ...    the libraries of ours it links, publicly or not
#   program <target> <target> ...    a program, test, benchmark, fuzz target or module and what it links
function(quenth_write_link_sets path)
  get_property(targets GLOBAL PROPERTY QUENTH_TARGETS)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    quenth_linked_targets(${target} LINK_LIBRARIES links)
    quenth_linked_targets(${target} INTERFACE_LINK_LIBRARIES interface_links)
    set(deps "")
    foreach(item IN LISTS links interface_links)
      string(REPLACE "|" ";" parts "${item}")
      list(GET parts 0 dep)
      list(APPEND deps ${dep})
    endforeach()
    list(REMOVE_DUPLICATES deps)
    string(REPLACE ";" "\t" deps "${deps}")
    if(NOT type MATCHES "_LIBRARY$" OR type STREQUAL "MODULE_LIBRARY")
      string(APPEND text "program\t${target}\t${deps}\n")
      continue()
    endif()
    quenth_own_folders(${target} dirs)
    list(REMOVE_DUPLICATES dirs)
    string(REPLACE ";" "\t" dirs "${dirs}")
    set(files "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${source}" NORMALIZE generated)
        if(NOT generated)
          list(APPEND files ${source})
        endif()
      endforeach()
    endif()
    string(REPLACE ";" "\t" files "${files}")
    string(APPEND text "library\t${target}\t${dirs}\nsources\t${target}\t${files}\nlinks\t${target}\t${deps}\n")
  endforeach()
  # The add-in is one program of every shipped library of its stack, whether or not a target
  # links them all yet.
  set(addin "")
  foreach(target IN LISTS targets)
    quenth_layer_of(${target} layer)
    if(layer MATCHES "^addin:")
      list(APPEND addin ${target})
    endif()
  endforeach()
  string(REPLACE ";" "\t" addin "${addin}")
  string(APPEND text "program\tvelnorquenthaddin\t${addin}\n")
  # Programs that are not declared through the test helpers.
  get_property(folders GLOBAL PROPERTY QUENTH_PROCESSED_FOLDERS)
  foreach(folder IN LISTS folders)
    get_property(declared DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS declared)
      get_target_property(type ${target} TYPE)
      if(target IN_LIST targets OR NOT type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
        continue()
      endif()
      quenth_linked_targets(${target} LINK_LIBRARIES links)
      set(deps "")
      foreach(item IN LISTS links)
        string(REPLACE "|" ";" parts "${item}")
        list(GET parts 0 dep)
        list(APPEND deps ${dep})
      endforeach()
      string(REPLACE ";" "\t" deps "${deps}")
      string(APPEND text "program\t${target}\t${deps}\n")
    endforeach()
  endforeach()
  file(WRITE ${path}.new "${text}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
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
        continue()
      elseif(dep_layer STREQUAL "")
        continue()  # reported on its own
      endif()
      set_property(GLOBAL APPEND PROPERTY QUENTH_USED_PAIRS "${target} -> ${dep}")
      get_target_property(dep_folder ${dep} QUENTH_SOURCE_FOLDER)
      quenth_product_of("${dep_folder}" dep_product)
      if(dep_product)
        get_target_property(own_folder ${target} QUENTH_SOURCE_FOLDER)
        quenth_product_of("${own_folder}" own_product)
        if(NOT own_product STREQUAL dep_product)
          list(APPEND errors "library ${target} links ${dep} of the product in ${dep_product}, which stands above every library")
        endif()
      endif()
      quenth_layer_may_use(${layer} ${dep_layer} allowed)
      if(NOT allowed)
        list(APPEND errors "library ${target} (${layer}) links ${dep} (${dep_layer}), which its layer does not stand on and its stack does not use")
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
    quenth_own_folders(${target} own)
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
  get_property(products GLOBAL PROPERTY QUENTH_PRODUCT_FOLDERS)
  foreach(product IN LISTS products)
    string(APPEND manifest "product\t${product}\n")
  endforeach()
  get_property(package_folders GLOBAL PROPERTY QUENTH_PACKAGE_FOLDERS)
  foreach(entry IN LISTS package_folders)
    string(REPLACE "|" "\t" entry "${entry}")
    string(APPEND manifest "packages\t${entry}\n")
  endforeach()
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
  get_property(pairs GLOBAL PROPERTY QUENTH_USED_PAIRS)
  list(REMOVE_DUPLICATES pairs)
  list(SORT pairs)
  string(REPLACE ";" "\n" pairs "${pairs}")
  file(WRITE ${CMAKE_BINARY_DIR}/layers.links "${pairs}\n")
  quenth_write_link_sets(${CMAKE_BINARY_DIR}/layers.programs)

  # An include of a library that is not linked (of another stack, say) fails the configuration as
  # well as the layer test, which sees edits made after configuring. Configurations without tests
  # do not declare the test doubles, so only they skip it.
  if(QUENTH_BUILD_TESTS)
    find_program(QUENTH_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
    execute_process(COMMAND ${QUENTH_PYTHON3} ${QUENTH_LAYER_CHECKER} ${path} ${PROJECT_SOURCE_DIR}
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Include check failed:\n${output}")
    endif()
    add_test(NAME layers.IncludesPointOnlyAtLinkedTargets
      COMMAND ${QUENTH_PYTHON3} ${QUENTH_LAYER_CHECKER} ${path} ${PROJECT_SOURCE_DIR})
    add_test(NAME layers.CheckerFindsAnUpwardInclude
      COMMAND ${QUENTH_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/layers/check_includes_test.py)
    add_test(NAME layers.StacksRefuseWhatTheyDoNotUse
      COMMAND ${QUENTH_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/layers/check_stacks_test.py ${CMAKE_COMMAND})
    add_test(NAME layers.NoTwinClassesInOneProgram
      COMMAND ${QUENTH_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/layers/check_twins.py ${CMAKE_BINARY_DIR}/layers.programs
        ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tools/layers/twins.allowed)
    add_test(NAME layers.CheckerFindsTwinClasses
      COMMAND ${QUENTH_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/layers/check_twins_test.py)
    # The maps of folders (the top README's and the add-in's) keep short rows.
    add_test(NAME layers.MapRowsStayShort
      COMMAND ${QUENTH_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/layers/check_map_rows.py
        ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/addin/README.md)
    add_test(NAME layers.CheckerFindsLongMapRows
      COMMAND ${QUENTH_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/layers/check_map_rows_test.py)
    set_tests_properties(layers.IncludesPointOnlyAtLinkedTargets layers.CheckerFindsAnUpwardInclude
      layers.StacksRefuseWhatTheyDoNotUse layers.NoTwinClassesInOneProgram layers.CheckerFindsTwinClasses
      layers.MapRowsStayShort layers.CheckerFindsLongMapRows
      PROPERTIES LABELS unit)
  endif()
endfunction()
