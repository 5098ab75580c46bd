# The whole tool in this process (real main window, real board library) against
# the simulator on loopback: CPU, lost datagrams, memory. Binds the tool's fixed
# UDP ports, so scripts/bench runs it through scripts/netns where it can.
add_executable(bench_tool ${CMAKE_CURRENT_SOURCE_DIR}/bench_tool.cpp)
target_link_libraries(bench_tool PRIVATE qx31mainwindowprobe qx31app qx31session qx31com)
if(TARGET qx31sim)
    add_dependencies(bench_tool qx31sim)
endif()
