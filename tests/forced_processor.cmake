# Included by the test runners: with CPU ("vendor,family,features,count")
# set, the compiler is made to see that processor; a processor forced to be
# the only one is made so (the run is pinned to one CPU), since code
# compiled for one processor leaves out the LOCK prefixes that threads on
# several would need. Sets `pin` to the command prefix.
set(pin "")
if(CPU)
  set(ENV{ZUVIZAZ_FORCE_CPU} "${CPU}")
  if(CPU MATCHES ",1$")
    find_program(TASKSET taskset)
    # The first processor this process may run on.
    set(first "")
    if(EXISTS /proc/self/status)
      file(STRINGS /proc/self/status allowed REGEX "^Cpus_allowed_list:")
      string(REGEX MATCH "[0-9]+" first "${allowed}")
    endif()
    if(TASKSET AND NOT first STREQUAL "")
      set(pin "${TASKSET}" -c ${first})
    endif()
  endif()
endif()
