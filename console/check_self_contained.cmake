# Fails when an object of ARCHIVE refers to a symbol that no object of ARCHIVE defines
# (memcpy, memset, libgcc helpers, ...), then prints the sizes of its sections.
# Usage: cmake -DOBJDUMP=... -DSIZE=... -DARCHIVE=... -P check_self_contained.cmake
execute_process(COMMAND ${OBJDUMP} -t ${ARCHIVE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -t ${ARCHIVE} failed")
endif()

string(REPLACE "\n" ";" lines "${symbols}")
set(defined "")
set(undefined "")
foreach(line IN LISTS lines)
  # objdump -t: address, flags, section, size, name
  if(line MATCHES "^[0-9a-f]+ .* ([^ \t]+)[ \t]+[0-9a-f]+[ \t]+([^ \t]+)$")
    if(CMAKE_MATCH_1 STREQUAL "*UND*")
      list(APPEND undefined ${CMAKE_MATCH_2})
    else()
      list(APPEND defined ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES undefined)
list(REMOVE_ITEM undefined ${defined})
if(undefined)
  message(FATAL_ERROR "${ARCHIVE} calls outside itself: ${undefined}")
endif()

execute_process(COMMAND ${SIZE} -t ${ARCHIVE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SIZE} -t ${ARCHIVE} failed")
endif()
