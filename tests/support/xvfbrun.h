#pragma once

// Runs this test executable again under xvfb-run, with the xcb platform, unless
// it already runs on its own X server. Returns only in the re-run process
// (true) or when xvfb-run could not be started (false).
bool runUnderOwnXServer(int argc, char** argv);
