# Runs the program with no display named anywhere, and with a display named
# that does not exist, and expects it to stop at once with status 1 and its
# one line, not with Qt's abort.
#   cmake -DPROGRAM=<frame-enhancer> -P no_display_start.cmake
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})
foreach(display "" ":977")
  if(display STREQUAL "")
    unset(ENV{DISPLAY})
  else()
    set(ENV{DISPLAY} "${display}")
  endif()
  execute_process(COMMAND "${PROGRAM}"
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE out
                  ERROR_VARIABLE err
                  TIMEOUT 30)
  if(NOT status STREQUAL "1")
    message(FATAL_ERROR "DISPLAY '${display}': exit status ${status}, expected 1; standard error:\n${err}")
  endif()
  if(NOT err MATCHES "^frame-enhancer: [^\n]*needs an X display[^\n]*\n$")
    message(FATAL_ERROR "DISPLAY '${display}': expected one line saying an X display is needed; standard error:\n${err}")
  endif()
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "DISPLAY '${display}': nothing expected on standard output; got:\n${out}")
  endif()
endforeach()
