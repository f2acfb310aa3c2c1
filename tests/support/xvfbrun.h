#pragma once

// Runs this test executable again under xvfb-run, with the xcb platform, unless
// it already runs on its own X server. Returns only in the re-run process
// (true) or when xvfb-run could not be started (false).
bool runUnderOwnXServer(int argc, char** argv);

// The style and font the program gives itself at start-up, for pictures that
// show what a user sees.
void useProgramLook();

// main() of a web-engine test that draws on its own X server with the program's look.
#define VESK_XVFB_WEBTEST_MAIN(TestObject)                                                                             \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (!runUnderOwnXServer(argc, argv)) return 1;                                                                 \
        WebTest::prepare();                                                                                            \
        QApplication app(argc, argv);                                                                                  \
        useProgramLook();                                                                                              \
        WebTest::nameApplication();                                                                                    \
        TestObject tc;                                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
