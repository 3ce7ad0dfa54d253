# Helpers for every integration test: the real dsserver in a temporary folder, raw sessions.
# Included from server/CMakeLists.txt, once dsserver exists.
add_library(test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DsServerProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WireSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeafClient.cpp
)
target_include_directories(test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(test_support PUBLIC platform_wire platform_json test_common)
target_compile_definitions(test_support PRIVATE DS_DSSERVER_PATH="$<TARGET_FILE:dsserver>")
add_dependencies(test_support dsserver)
