# Fuzz targets: the wire decoders, the board library's receive path (one
# datagram per run, and a program of many), the simulator's command parser,
# the motor identifier and the tuning file's reader.
# In every build each target is a replay test over its corpus in
# tests/fuzz/corpus/<target>/ (the seeds and every crash input found); with
# QX31_FUZZ=ON and clang (scripts/fuzz) each is also a libFuzzer binary
# fuzz_<target>.
option(QX31_FUZZ "Build the libFuzzer targets (clang with libFuzzer)" OFF)
set(QX31_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)

function(qx31_add_fuzz_target name)
    cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
    set(source ${QX31_FUZZ_DIR}/fuzz_${name}.cpp)

    add_executable(fuzzreplay_${name} ${source} ${QX31_FUZZ_DIR}/replay.cpp)
    target_link_libraries(fuzzreplay_${name} PRIVATE ${F_LIBS})
    set_target_properties(fuzzreplay_${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} AUTOMOC OFF AUTOUIC OFF)
    # Isolated like the socket tests (tests/CMakeLists.txt), though no replay
    # needs a port today, so that none can ever meet a running tool.
    # Without a launcher by the target's name, so that a cross build runs it
    # through its emulator.
    if(QX31_NETNS_LAUNCHER)
        set(replay ${QX31_NETNS_LAUNCHER} $<TARGET_FILE:fuzzreplay_${name}>)
    else()
        set(replay fuzzreplay_${name})
    endif()
    add_test(NAME fuzzreplay_${name} COMMAND ${replay} ${QX31_FUZZ_DIR}/corpus/${name})
    set_tests_properties(fuzzreplay_${name} PROPERTIES TIMEOUT 120)

    if(QX31_FUZZ)
        add_executable(fuzz_${name} ${source})
        target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
        target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        set_target_properties(fuzz_${name} PROPERTIES
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} AUTOMOC OFF AUTOUIC OFF)
    endif()
endfunction()

qx31_add_fuzz_target(decoder LIBS qx31protocol)
qx31_add_fuzz_target(datagram LIBS qx31com_internals)
qx31_add_fuzz_target(receive LIBS qx31com_internals)
qx31_add_fuzz_target(simcommand LIBS qx31simcore)
qx31_add_fuzz_target(identifier LIBS qx31tuning)
qx31_add_fuzz_target(tuningfile LIBS qx31tuningcore)

# Renews the seed corpora from the encoder; not a test.
add_executable(fuzz_makeseeds ${QX31_FUZZ_DIR}/makeseeds.cpp)
target_link_libraries(fuzz_makeseeds PRIVATE qx31protocol)
set_target_properties(fuzz_makeseeds PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} AUTOMOC OFF AUTOUIC OFF)
