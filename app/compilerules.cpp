// vesk-compile-rules RULES.txt TABLES.bin
//
// Run by the build: parses the rule file once and saves the block list's
// tables, which the browser maps at start instead of parsing the text.
#include "browser/blocklist.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vesk-compile-rules RULES.txt TABLES.bin\n");
        return 2;
    }
    BlockList list;
    if (!list.load(args.at(1))) {
        std::fprintf(stderr, "vesk-compile-rules: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    if (!list.saveCompiled(args.at(2))) {
        std::fprintf(stderr, "vesk-compile-rules: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    // Read back as the browser will: a file it would refuse is no use.
    BlockList mapped;
    if (!mapped.loadCompiled(args.at(2)) || mapped.simpleCount() != list.simpleCount() ||
        mapped.patternCount() != list.patternCount()) {
        std::fprintf(stderr, "vesk-compile-rules: %s does not read back\n", qPrintable(args.at(2)));
        return 1;
    }
    std::printf("%s: %d hosts, %d host rules, %d address patterns\n", qPrintable(args.at(2)), list.simpleCount(),
                list.ruleCount(), list.patternCount());
    return 0;
}
