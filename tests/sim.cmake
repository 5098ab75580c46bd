# The board simulator: its motor model, its board and the running program.
qx31_add_test(tst_simmotormodel SOURCES tst_simmotormodel.cpp LIBS qx31simcore qx31openloopstep)
qx31_add_test(tst_simboard SOURCES tst_simboard.cpp LIBS qx31simcore)
qx31_add_test(tst_simprocess SOURCES tst_simprocess.cpp LIBS qx31libraryclient qx31simcore NETWORK)
target_compile_definitions(tst_simprocess PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>")
add_dependencies(tst_simprocess qx31sim)
qx31_add_test(tst_simstep SOURCES tst_simstep.cpp LIBS qx31openloopstep scopedata)
