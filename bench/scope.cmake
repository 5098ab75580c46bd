# Scope redraw: decimated curves against one line per segment.
add_executable(bench_scope ${CMAKE_CURRENT_SOURCE_DIR}/bench_scope.cpp)
target_link_libraries(bench_scope PRIVATE scope)
# The reference curves of the scope's tests: one drawLine per segment.
target_include_directories(bench_scope PRIVATE ${PROJECT_SOURCE_DIR}/tests)
