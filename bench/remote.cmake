# A robot through a broker: the window thread's cost of its agent's batches.
if(TARGET qx31remote)
    add_executable(bench_remoterobot bench_remoterobot.cpp)
    target_link_libraries(bench_remoterobot PRIVATE qx31remote qx31session qx31com)
endif()
