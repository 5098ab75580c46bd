# Tests of the scope widget.
qx31_add_test(tst_scopeview SOURCES tst_scopeview.cpp LIBS scope)
qx31_add_test(tst_channelmenu SOURCES tst_channelmenu.cpp LIBS scope)
