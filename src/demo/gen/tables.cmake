# The demos' tables, generated at build time by demotables from Debian's unicode-data
# (GX_UNICODE_DIR) and the project's own drawing into demotables.h and demotables.cpp.
set(GX_UNICODE_DIR /usr/share/unicode CACHE PATH "Unicode's data files (Debian's unicode-data)")
foreach(f Blocks.txt DerivedAge.txt emoji/emoji-test.txt emoji/emoji-data.txt
          emoji/emoji-variation-sequences.txt)
  if(NOT EXISTS ${GX_UNICODE_DIR}/${f})
    message(FATAL_ERROR "${GX_UNICODE_DIR}/${f} is missing: install Debian's unicode-data")
  endif()
endforeach()

add_executable(demotables ${CMAKE_CURRENT_LIST_DIR}/demotables.cpp)
target_compile_options(demotables PRIVATE -Wall -Wextra -Werror)
target_include_directories(demotables PRIVATE ${PROJECT_SOURCE_DIR}/src/fetch)

set(GX_DEMO_GEN ${CMAKE_CURRENT_BINARY_DIR}/gen)
add_custom_command(
  OUTPUT ${GX_DEMO_GEN}/demotables.h ${GX_DEMO_GEN}/demotables.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GX_DEMO_GEN}
  COMMAND demotables ${GX_UNICODE_DIR} ${GX_DEMO_GEN}
  DEPENDS demotables ${GX_UNICODE_DIR}/Blocks.txt ${GX_UNICODE_DIR}/emoji/emoji-test.txt
  COMMENT "Generating the demos' tables")
target_sources(glyphane-demo-obj PRIVATE ${GX_DEMO_GEN}/demotables.h ${GX_DEMO_GEN}/demotables.cpp)
target_include_directories(glyphane-demo-obj PUBLIC ${GX_DEMO_GEN})
target_include_directories(glyphane-demo-static PUBLIC ${GX_DEMO_GEN})
# The tests check the tables against the same files.
target_compile_definitions(glyphane-demo-static INTERFACE GX_UNICODE_DIR="${GX_UNICODE_DIR}")
