# Runs scripts/check-docs.sh on tests/docs/broken-links and expects it to fail
# with exactly these lines, in this order: one per broken link, none for the
# links that resolve (a duplicate heading's anchor, one across folders, code,
# other sites).
execute_process(COMMAND ${CHECK} ${TREE} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)

set(expected [[
README.md:4: docs/images/gone.png: no such file
README.md:7: docs/guide.md#part-three: no heading for #part-three in docs/guide.md
README.md:7: docs/missing.md: no such file
README.md:8: #nowhere: no heading for #nowhere in README.md
README.md:15: docs/gone-too.md: no such file
docs/guide.md:4: sibling.md: no such file
]])

if(NOT result EQUAL 1)
    message(FATAL_ERROR "check-docs.sh exited with ${result}, not 1\n${output}${errors}")
endif()
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "check-docs.sh reported:\n${output}${errors}\nexpected:\n${expected}")
endif()
