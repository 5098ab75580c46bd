# The tool left running for 20 minutes with a board that restarts: resident
# memory over time. Not run by scripts/bench (too long): scripts/soak runs it.
add_executable(soak_tool ${CMAKE_CURRENT_SOURCE_DIR}/bench_soak.cpp)
target_link_libraries(soak_tool PRIVATE qx31mainwindowprobe qx31app qx31session qx31com)
if(TARGET qx31sim)
    add_dependencies(soak_tool qx31sim)
endif()
