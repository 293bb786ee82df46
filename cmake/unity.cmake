# Unity builds of the test and benchmark targets: their sources are compiled in batches, each batch
# one translation unit that includes several files of one folder, so the test framework's headers and
# the templates the files share are compiled once per batch instead of once per file.
#
# The batch files are written by this function (not by CMake's own UNITY_BUILD) so that they include
# their sources by paths relative to the project root: a batch's text, and so its compiler cache key,
# is the same in every checkout folder. A batch holds files of one folder only, so adding a file
# shifts only the batches of its folder. Files of one batch share a translation unit: their
# file-local names (anonymous namespaces, `using` declarations) must not clash.
set(QUORBEL_UNITY_BATCH 8 CACHE STRING "Source files per unity batch of the test and benchmark targets (0: no unity build)")

function(quorbel_unity_sources out_var name)
  if(QUORBEL_UNITY_BATCH LESS_EQUAL 1)
    set(${out_var} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(result)
  set(folders)
  foreach(source IN LISTS ARGN)
    get_filename_component(folder "${source}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT key IN_LIST folders)
      list(APPEND folders ${key})
      set(files_${key})
    endif()
    list(APPEND files_${key} "${source}")
  endforeach()
  foreach(key IN LISTS folders)
    set(batch 0)
    set(count 0)
    set(content "")
    list(LENGTH files_${key} total)
    set(index 0)
    foreach(source IN LISTS files_${key})
      string(APPEND content "#include \"${source}\"\n")
      math(EXPR count "${count} + 1")
      math(EXPR index "${index} + 1")
      if(count EQUAL QUORBEL_UNITY_BATCH OR index EQUAL total)
        set(file "${CMAKE_BINARY_DIR}/unity/${name}/${key}_${batch}.cpp")
        file(CONFIGURE OUTPUT "${file}" CONTENT "// generated: one unity batch\n${content}" @ONLY)
        list(APPEND result "${file}")
        math(EXPR batch "${batch} + 1")
        set(count 0)
        set(content "")
      endif()
    endforeach()
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()
