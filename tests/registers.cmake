# Widget tests of the register dock and its parts.
foreach(name registerwidget motorwidget comctrlwidget controllerviswidget)
    qx31_add_test(tst_${name} SOURCES tst_${name}.cpp LIBS qx31registers)
endforeach()
# The light plate under the pictures.
target_link_libraries(tst_controllerviswidget PRIVATE qx31images)
