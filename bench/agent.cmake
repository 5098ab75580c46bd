# The agent per robot under a fleet's load (scripts/bench-agent).
if(TARGET qx31agent)
    add_executable(bench_agent bench_agent.cpp)
    target_link_libraries(bench_agent PRIVATE qx31fleet qx31engines qx31robotnamespace qx31recording)
    target_compile_definitions(bench_agent PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>"
        QX31AGENT_PATH="$<TARGET_FILE:qx31agent>")
    add_dependencies(bench_agent qx31sim qx31agent)
endif()
