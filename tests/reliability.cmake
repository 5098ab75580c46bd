# Reliability: values no plot can hold, floods, a board that vanishes, a taken
# port and bad stored addresses.
qx31_add_test(tst_reliabilityvalues SOURCES tst_reliabilityvalues.cpp
    LIBS qx31viewlib qx31com_double)

qx31_add_test(tst_reliabilitylink SOURCES tst_reliabilitylink.cpp
    LIBS qx31viewlib qx31com Qt6::Network LOCKS qx31_fixed_ports TIMEOUT 180)
target_compile_definitions(tst_reliabilitylink PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>")
add_dependencies(tst_reliabilitylink qx31sim)

# The flooding board and the harness shared by the flood test and benchmark.
add_executable(qx31flood floodsender.cpp)
target_link_libraries(qx31flood PRIVATE qx31simcore)
set_target_properties(qx31flood PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} AUTOMOC OFF AUTOUIC OFF)
add_library(qx31floodrun STATIC floodrun.h floodrun.cpp)
target_include_directories(qx31floodrun PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qx31floodrun PUBLIC qx31viewlib qx31com Qt6::Test)
target_compile_definitions(qx31floodrun PUBLIC QX31FLOOD_PATH="$<TARGET_FILE:qx31flood>")
add_dependencies(qx31floodrun qx31flood)

qx31_add_test(tst_flood SOURCES tst_flood.cpp LIBS qx31floodrun
    LOCKS qx31_fixed_ports TIMEOUT 120)
