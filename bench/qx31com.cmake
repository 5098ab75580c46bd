# Message A throughput of the board library on loopback, and the highest rate it
# receives without a drop when serviced every 10 ms.
add_executable(bench_qx31com ${CMAKE_CURRENT_SOURCE_DIR}/bench_qx31com.cpp)
target_link_libraries(bench_qx31com PRIVATE qx31com_internals)
set_target_properties(bench_qx31com PROPERTIES AUTOMOC OFF AUTOUIC OFF)
