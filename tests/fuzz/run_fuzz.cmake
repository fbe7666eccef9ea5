# cmake -DFUZZER=<target> -DCORPUS=<seed dir> -DDICT=<file> -DWORK=<dir> -DRUNS=<n> -DMAX_LEN=<n> -P run_fuzz.cmake
# A bounded fuzz run. New inputs go into WORK, emptied first, so the committed
# seed corpus stays as it is; a crash leaves its input in WORK as crash-*,
# leak-* or timeout-*.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/new)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -max_len=${MAX_LEN} -timeout=10 -rss_limit_mb=2048
          -dict=${DICT} -artifact_prefix=${WORK}/ -print_final_stats=1 ${WORK}/new ${CORPUS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/leak-* ${WORK}/timeout-* ${WORK}/oom-*)
  message(FATAL_ERROR "${FUZZER} failed (${rc}); the input that showed it: ${found}")
endif()
