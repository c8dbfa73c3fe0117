# Run by ctest: each listed target includes a header of a room above its own
# and must fail to compile for want of that header; its control, the same room
# including one of its own headers, must compile.
foreach(target ${TARGETS})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${target}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(target MATCHES "_own$")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${target}: a room's own header did not compile:\n${out}${err}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "${target}: an include of a room above compiled")
  elseif(NOT "${out}${err}" MATCHES "No such file or directory|file not found")
    message(FATAL_ERROR "${target}: failed, but not for the missing header:\n${out}${err}")
  endif()
endforeach()
