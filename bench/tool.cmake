# The whole tool against the board simulator on loopback: CPU, drops, memory.
# Binds the tool's fixed UDP ports, so scripts/bench runs it only when asked.
add_executable(bench_tool ${CMAKE_CURRENT_SOURCE_DIR}/bench_tool.cpp)
target_link_libraries(bench_tool PRIVATE Qt6::Core Qt6::Network)
foreach(program qx31view qx31sim)
    if(TARGET ${program})
        add_dependencies(bench_tool ${program})
    endif()
endforeach()
