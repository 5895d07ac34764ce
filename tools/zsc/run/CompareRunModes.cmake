# cmake -DZVMRUN=... -DFILE=... -DMODE=... [-DCOUNTDOWN=N] -P CompareRunModes.cmake
# Runs FILE interpreted and in MODE through zvmrun; fails unless both end well and print the same,
# non-empty, output.
execute_process(COMMAND ${ZVMRUN} ${FILE} --mode=interp
  RESULT_VARIABLE interpStatus OUTPUT_VARIABLE interpOut ERROR_VARIABLE interpErr)
set(modeArguments --mode=${MODE})
if(DEFINED COUNTDOWN)
  list(APPEND modeArguments --countdown=${COUNTDOWN})
endif()
execute_process(COMMAND ${ZVMRUN} ${FILE} ${modeArguments}
  RESULT_VARIABLE modeStatus OUTPUT_VARIABLE modeOut ERROR_VARIABLE modeErr)
if(NOT interpStatus EQUAL 0)
  message(FATAL_ERROR "interpreted run ended with ${interpStatus}:\n${interpErr}")
endif()
if(NOT modeStatus EQUAL 0)
  message(FATAL_ERROR "${MODE} run ended with ${modeStatus}:\n${modeErr}")
endif()
if(interpOut STREQUAL "")
  message(FATAL_ERROR "the interpreted run printed nothing")
endif()
if(NOT interpOut STREQUAL modeOut)
  message(FATAL_ERROR "interpreted run printed:\n${interpOut}\n${MODE} run printed:\n${modeOut}")
endif()
