# Compresses INPUT into OUTPUT as Debian wants documentation compressed: best
# compression, and no file name or time stamp inside (gzip -9n).
#   cmake -DINPUT=file -DOUTPUT=file.gz -DGZIP=/bin/gzip -P Gzip.cmake
execute_process(COMMAND "${GZIP}" -9nc "${INPUT}"
    OUTPUT_FILE "${OUTPUT}"
    RESULT_VARIABLE failed)
if(failed)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "gzip could not compress ${INPUT}")
endif()
