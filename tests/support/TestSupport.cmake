# Helpers for every integration test: the real dsserver in a temporary folder, raw sessions,
# and the real PostgreSQL and HAProxy that the scale-out tests start themselves.
# Included from server/CMakeLists.txt, once dsserver exists.
# Its header-only helpers (TempFolder.h, WaitFor.h, TestThread.h) serve unit tests and
# benchmarks too, from this folder on their include path.
add_library(test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DsServerProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WireSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeafClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChildProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PostgresProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HaproxyProcess.cpp
)
target_include_directories(test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(test_support PUBLIC platform_wire platform_json test_common PkgConfig::LIBPQ)
target_compile_definitions(test_support PRIVATE DS_DSSERVER_PATH="$<TARGET_FILE:dsserver>")
add_dependencies(test_support dsserver)
