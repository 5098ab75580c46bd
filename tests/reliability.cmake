# Reliability: values no plot can hold, floods, a board that vanishes, a taken
# port and bad stored addresses.
qx31_add_test(tst_reliabilityvalues SOURCES tst_reliabilityvalues.cpp
    LIBS qx31viewlib qx31com_double)
