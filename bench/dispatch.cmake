# Message A through the real UDP path: a board thread in the benchmark sends to
# the real board library, whose messages the real main window dispatches to the
# motor windows. Binds the tool's fixed UDP ports, like bench_tool. Its board
# thread uses POSIX sockets, so Linux only.
if(UNIX)
    add_executable(bench_dispatch ${CMAKE_CURRENT_SOURCE_DIR}/bench_dispatch.cpp)
    target_link_libraries(bench_dispatch PRIVATE qx31mainwindowprobe qx31app qx31session qx31com qx31protocol)
endif()
