# The writing thread's CPU time for an MCAP recording of 60 s of 4 motors at
# 1 kHz, against the CSV file's, and the reader's.
add_executable(bench_mcap ${CMAKE_CURRENT_SOURCE_DIR}/bench_mcap.cpp)
target_link_libraries(bench_mcap PRIVATE qx31recording)
