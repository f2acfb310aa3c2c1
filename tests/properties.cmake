# Tests that start a real window under Xvfb or a Tor network are heavy: keep
# them from running beside each other on a two-core machine.
foreach(t test_startup_xvfb test_leftovers test_signalquit)
    if(TEST ${t})
        set_tests_properties(${t} PROPERTIES RUN_SERIAL TRUE)
    endif()
endforeach()
# Screenshots of the window need a private X server of their own.
foreach(t test_screenshots test_vaultscreens test_extensionscreens)
    if(TEST ${t})
        set_tests_properties(${t} PROPERTIES RUN_SERIAL TRUE LABELS "window;xvfb")
    endif()
endforeach()
# These start tor (one a whole private Tor network) or bind the SOCKS port
# 127.0.0.1:9250 of the shared test namespace: one at a time.
foreach(t test_torlauncher test_verifytor test_privatetornet test_onionizestartup test_onionize test_onionroute
        test_onionizeprocess)
    if(TEST ${t})
        set_tests_properties(${t} PROPERTIES RUN_SERIAL TRUE)
    endif()
endforeach()
