# Tests that start a real window under Xvfb or a Tor network are heavy: keep
# them from running beside each other on a two-core machine.
foreach(t test_startup_xvfb)
    if(TEST ${t})
        set_tests_properties(${t} PROPERTIES RUN_SERIAL TRUE)
    endif()
endforeach()
# Screenshots of the window need a private X server of their own.
if(TEST test_screenshots)
    set_tests_properties(test_screenshots PROPERTIES RUN_SERIAL TRUE LABELS "window;xvfb")
endif()
