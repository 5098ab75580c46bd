# The flood benchmark: the running tool flooded for 30 s, through the flood
# harness it shares with the flood test (Linux only, testsupport/).
if(TARGET qx31floodrun)
    add_executable(bench_flood ${CMAKE_CURRENT_SOURCE_DIR}/bench_flood.cpp)
    target_link_libraries(bench_flood PRIVATE qx31floodrun)
endif()
