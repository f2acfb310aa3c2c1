#pragma once

class QWebEnginePage;

// The latest find result a page reported, and how many it reported.
struct FindWatch
{
    explicit FindWatch(QWebEnginePage* page);
    int matches = -1;
    int active = -1;
    int reports = 0;
};
