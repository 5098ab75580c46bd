# The flood benchmark: the running tool flooded for 30 s. Uses the flood harness
# of the tests, so it exists only where the tests are built.
if(TARGET qx31floodrun)
    add_executable(bench_flood ${CMAKE_CURRENT_SOURCE_DIR}/bench_flood.cpp)
    target_link_libraries(bench_flood PRIVATE qx31floodrun)
endif()
