# Tests of the scope widget.
qx31_add_test(tst_scopeview SOURCES tst_scopeview.cpp LIBS scope)
