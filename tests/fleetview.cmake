if(TARGET qx31fleethealth)
    qx31_add_test(tst_fleethealth SOURCES tst_fleethealth.cpp LIBS qx31fleethealth)
endif()
