# The frequency-response estimate's CPU time on 60 s of 1 kHz samples, from a
# plant of the tests' own (tests/linearplant.h).
add_executable(bench_frequencyresponse ${CMAKE_CURRENT_SOURCE_DIR}/bench_frequencyresponse.cpp)
target_link_libraries(bench_frequencyresponse PRIVATE qx31tuning)
target_include_directories(bench_frequencyresponse PRIVATE ${PROJECT_SOURCE_DIR}/tests)
