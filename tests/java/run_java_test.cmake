# Runs one Java test program through the launcher with the compiler off and
# compares its standard output, exit code and (when an expected file is
# given) standard error with the expected ones.
#   -DLAUNCHER= -DCLASSPATH= -DOPTIONS= -DEXPECTED_OUT= -DEXPECTED_ERR= -DEXPECTED_EXIT=
if(NOT EXISTS "${LAUNCHER}")
  message(FATAL_ERROR "launcher ${LAUNCHER} has not been built")
endif()
separate_arguments(options UNIX_COMMAND "${OPTIONS}")
execute_process(
  COMMAND "${LAUNCHER}" -Djava.compiler=NONE ${options} -cp "${CLASSPATH}" Main
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc
  TIMEOUT 100)

set(failed FALSE)
file(READ "${EXPECTED_OUT}" expected_out)
if(NOT out STREQUAL expected_out)
  file(WRITE "${CLASSPATH}.actual.out" "${out}")
  message("standard output differs from ${EXPECTED_OUT}; got (also in ${CLASSPATH}.actual.out):\n${out}")
  execute_process(COMMAND diff -u "${EXPECTED_OUT}" "${CLASSPATH}.actual.out")
  set(failed TRUE)
endif()
if(EXPECTED_ERR)
  file(READ "${EXPECTED_ERR}" expected_err)
  if(NOT err STREQUAL expected_err)
    file(WRITE "${CLASSPATH}.actual.err" "${err}")
    message("standard error differs from ${EXPECTED_ERR}; got:\n${err}")
    execute_process(COMMAND diff -u "${EXPECTED_ERR}" "${CLASSPATH}.actual.err")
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
  message(FATAL_ERROR "java test failed")
endif()
