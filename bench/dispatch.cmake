# Message A through callback, posted event, dispatch and motor window, with the
# windows shown and redrawing. Links the board library's test double.
add_executable(bench_dispatch ${CMAKE_CURRENT_SOURCE_DIR}/bench_dispatch.cpp)
target_link_libraries(bench_dispatch PRIVATE qx31app qx31com_double)
