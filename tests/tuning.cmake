# Identifying a motor and suggesting gains: the fit on synthetic samples, the
# predicted step against closed forms, the whole against the simulator's motor
# model, and the command-line program on recordings.
qx31_add_test(tst_tuningidentify SOURCES tst_tuningidentify.cpp LIBS qx31tuning)
qx31_add_test(tst_tuningpredict SOURCES tst_tuningpredict.cpp LIBS qx31tuning)
qx31_add_test(tst_loopmargins SOURCES tst_loopmargins.cpp LIBS qx31tuning)
qx31_add_test(tst_modelcheck SOURCES tst_modelcheck.cpp LIBS qx31tuning qx31simcore)
qx31_add_test(tst_tuningsim SOURCES tst_tuningsim.cpp LIBS qx31tuning qx31openloopstep)
qx31_add_test(tst_tunecommand SOURCES tst_tunecommand.cpp LIBS qx31tuning qx31recording qx31simcore)
target_compile_definitions(tst_tunecommand PRIVATE QX31TUNE_PATH="$<TARGET_FILE:qx31tune>")
add_dependencies(tst_tunecommand qx31tune)
# The frequency-response estimate against plants of the test's own.
qx31_add_test(tst_frequencyresponse SOURCES tst_frequencyresponse.cpp LIBS qx31tuning)
qx31_add_test(tst_bodeanalysis SOURCES tst_bodeanalysis.cpp LIBS qx31tuning)
qx31_add_test(tst_excitationprofile SOURCES tst_excitationprofile.cpp LIBS qx31tuning)
qx31_add_test(tst_bodecommand SOURCES tst_bodecommand.cpp LIBS qx31tuning qx31recording qx31simcore
    qx31simulatedtuning)
target_compile_definitions(tst_bodecommand PRIVATE QX31TUNE_PATH="$<TARGET_FILE:qx31tune>")
add_dependencies(tst_bodecommand qx31tune)
# End to end: a profile qx31tune writes, played by qx31sim, recorded by the
# tool, measured by qx31tune --bode.
qx31_add_test(tst_bodeendtoend SOURCES tst_bodeendtoend.cpp
    LIBS qx31mainwindowprobe qx31session qx31com FIXED_PORTS)
target_compile_definitions(tst_bodeendtoend PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>"
    QX31TUNE_PATH="$<TARGET_FILE:qx31tune>")
add_dependencies(tst_bodeendtoend qx31sim qx31tune)
