# Tests of the scope. The data's test links the data library alone, so that it
# builds and runs without a GUI application.
qx31_add_test(tst_scopedata SOURCES tst_scopedata.cpp LIBS scopedata)
qx31_add_test(tst_scopeview SOURCES tst_scopeview.cpp LIBS scope qx31darkpalette)
qx31_add_test(tst_channelmenu SOURCES tst_channelmenu.cpp LIBS scope)

# Copied numbers follow the system locale: one run under the C locale, and the
# locale test once more under a locale with a decimal comma.
qx31_add_test(tst_scopeinteraction SOURCES tst_scopeinteraction.cpp LIBS scope)
set_property(TEST tst_scopeinteraction APPEND PROPERTY ENVIRONMENT LC_ALL=C)
# Windows takes the locale from the user's settings, not from LC_ALL: there the
# one run follows the system's.
if(NOT WIN32)
    add_test(NAME tst_scopeinteraction_decimalcomma
             COMMAND tst_scopeinteraction copyDataDecimalSeparator)
    get_test_property(tst_scopeinteraction ENVIRONMENT qx31_scope_env)
    list(REMOVE_ITEM qx31_scope_env LC_ALL=C)
    set_tests_properties(tst_scopeinteraction_decimalcomma PROPERTIES TIMEOUT 300
        ENVIRONMENT "${qx31_scope_env};LC_ALL=de_DE.UTF-8")
endif()

# Fewer lines, the same pixels: reduced curves against one drawLine per segment.
qx31_add_test(tst_scopedecimation SOURCES tst_scopedecimation.cpp LIBS scope)

# The same pictures, and the grid, at a device pixel ratio of 2.
get_test_property(tst_scopedecimation ENVIRONMENT qx31_scope_env)
add_test(NAME tst_scopedecimation_ratio2 COMMAND tst_scopedecimation)
add_test(NAME tst_scopeview_ratio2 COMMAND tst_scopeview gridMatchesPainter)
set_tests_properties(tst_scopedecimation_ratio2 tst_scopeview_ratio2 PROPERTIES TIMEOUT 120
    ENVIRONMENT "${qx31_scope_env};QT_SCALE_FACTOR=2")
# The same at ratios that are no power of two, where curves are stepped into
# pixels from ends off whole device rows.
# At 1.25 and 1.75 a repainted rectangle's edges fall inside device pixels,
# where which of them the copy covers is the platform's: not compared there.
foreach(ratio 1.25 1.5 1.75 3)
    string(REPLACE "." "_" name "tst_scopedecimation_ratio${ratio}")
    if(ratio MATCHES "(25|75)$")
        add_test(NAME ${name} COMMAND tst_scopedecimation viewMatchesSegmentLines
            randomCurvesMatchSegmentLines pixelsOnlyWhereTheEngineWritesThemAsTheyAre
            shownAtTheScreensRatio newSamplesRepaintThePlotOnly referenceMatchesSegmentLines
            incrementalRedrawsMatchSegmentLines rolledSamplesOfOneTimeMatchSegmentLines
            timeBinsFollowTheStore curvePenIsOneDevicePixelWide redrawIfChanged)
    else()
        add_test(NAME ${name} COMMAND tst_scopedecimation)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 120
        ENVIRONMENT "${qx31_scope_env};QT_SCALE_FACTOR=${ratio}")
endforeach()
qx31_add_test(tst_stepresponse SOURCES tst_stepresponse.cpp LIBS scopedata)

# Measuring: readout, run/stop and single shot, pre-trigger, cursors, fit, and
# rolled curves that stay rolled.
qx31_add_test(tst_scopemeasure SOURCES tst_scopemeasure.cpp LIBS scope)
