# Runs one Java test program through the launcher and compares its standard
# output, exit code and (when an expected file is given) standard error with
# the expected ones. MODE says how the compiler takes part: "interpreted"
# (not loaded), "jit" (loaded, with its usual thresholds) or "forcejit"
# (every method compiled on its first call; a method it cannot compile yet
# stays interpreted, so the results must not change). The sign-on banner is
# turned off so standard error compares the same way in every mode.
# CPU (forcejit only) is the processor the compiler is to see, CPU_TAG a
# suffix for the files a failing run leaves.
#   -DLAUNCHER= -DCLASSPATH= -DOPTIONS= -DMODE= -DEXPECTED_OUT= -DEXPECTED_ERR= -DEXPECTED_EXIT=
#   [-DCPU= -DCPU_TAG=] [-DREPEAT=n: run n times, each run checked]
if(NOT EXISTS "${LAUNCHER}")
  message(FATAL_ERROR "launcher ${LAUNCHER} has not been built")
endif()
separate_arguments(options UNIX_COMMAND "${OPTIONS}")
set(compiler_option -Djava.compiler=NONE)
set(ENV{JAVA_COMPCMD} "NO_SIGNON")
if(MODE STREQUAL "jit")
  set(compiler_option "")
elseif(MODE STREQUAL "forcejit")
  set(compiler_option "")
  set(ENV{JAVA_COMPCMD} "FORCEJIT;NO_SIGNON")
endif()
set(pin "")
if(CPU)
  include(${CMAKE_CURRENT_LIST_DIR}/../forced_processor.cmake)
endif()
set(actual "${CLASSPATH}.${MODE}${CPU_TAG}")
if(NOT REPEAT)
  set(REPEAT 1)
endif()
foreach(run RANGE 1 ${REPEAT})
  execute_process(
    COMMAND ${pin} "${LAUNCHER}" ${compiler_option} ${options} -cp "${CLASSPATH}" Main
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE rc
    TIMEOUT 100)

  set(failed FALSE)
  file(READ "${EXPECTED_OUT}" expected_out)
  if(NOT out STREQUAL expected_out)
    file(WRITE "${actual}.out" "${out}")
    message("standard output differs from ${EXPECTED_OUT}; got (also in ${actual}.out):\n${out}")
    execute_process(COMMAND diff -u "${EXPECTED_OUT}" "${actual}.out")
    set(failed TRUE)
  endif()
  if(EXPECTED_ERR)
    file(READ "${EXPECTED_ERR}" expected_err)
    if(NOT err STREQUAL expected_err)
      file(WRITE "${actual}.err" "${err}")
      message("standard error differs from ${EXPECTED_ERR}; got:\n${err}")
      execute_process(COMMAND diff -u "${EXPECTED_ERR}" "${actual}.err")
      set(failed TRUE)
    endif()
  elseif(NOT err STREQUAL "")
    message("standard error:\n${err}")
  endif()
  if(NOT rc STREQUAL "${EXPECTED_EXIT}")
    message("exit status ${rc}, expected ${EXPECTED_EXIT}")
    set(failed TRUE)
  endif()
  if(failed)
    message(FATAL_ERROR "java test failed (run ${run} of ${REPEAT})")
  endif()
endforeach()
