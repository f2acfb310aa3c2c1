# cmake -DIN=newtab.html -DOUT=newtab-static.html -P staticnewtab.cmake
# The new-tab page as a static page of the same look, for bench_startup: no
# scripts, no animations, and shown as it is once the window has set its
# language, so the benchmark can weigh the page's own machinery apart from
# what its look costs the engine.
file(READ "${IN}" page)
# Each script goes from its tag to its end (their text may hold '<').
string(FIND "${page}" "<script" start)
while(start GREATER -1)
    string(SUBSTRING "${page}" ${start} -1 tail)
    string(FIND "${tail}" "</script>" length)
    if(length EQUAL -1)
        message(FATAL_ERROR "${IN}: a <script> without its end")
    endif()
    math(EXPR length "${length} + 9")
    string(SUBSTRING "${page}" 0 ${start} head)
    string(SUBSTRING "${tail}" ${length} -1 tail)
    set(page "${head}${tail}")
    string(FIND "${page}" "<script" start)
endwhile()
string(REPLACE "<html lang=\"en\">" "<html lang=\"en\" class=\"lang-ready\">" page "${page}")
string(REPLACE "</style>" "  * { animation: none !important; transition: none !important; }\n</style>" page "${page}")
file(WRITE "${OUT}" "${page}")
