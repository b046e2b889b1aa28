# The README's integration section shows the host that the install and
# package tests build, exactly: its source and its CMakeLists.
# Arguments: SOURCE_DIR.

file(READ ${SOURCE_DIR}/README.md readme)
foreach(pair "cpp;main.cpp" "cmake;CMakeLists.txt")
  list(GET pair 0 language)
  list(GET pair 1 file)
  file(READ ${SOURCE_DIR}/tests/tools/host/${file} text)
  string(FIND "${readme}" "```${language}\n${text}```\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not show tests/tools/host/${file} as it is, in a ```${language} block")
  endif()
endforeach()
