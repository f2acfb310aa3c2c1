// Cost of the interface texts at first use: the first I18n::tr call reads the
// five JSON resources and builds all five lookup tables. Each sample is a fresh
// process. The baseline, timed in the same child, builds the same five tables
// from UTF-8 pairs already in memory, which is what compiled-in string literals
// cost; it leaves out the page faults of reading literals from the executable.
// Times are CPU time of the thread, so that a busy machine's preemptions do not
// count; page faults and decompression still do.
//
//   bench_i18n [samples]

#include "ui/i18n.h"
#include "ui/i18ntables.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <time.h>

namespace {

const char* const kLanguages[] = {"en", "de", "fr", "it", "zh"};

using Utf8Table = std::vector<std::pair<QByteArray, QByteArray>>;

qint64 cpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Prints "<first tr call ns> <literal baseline ns> <warm reload ns>".
int runChild()
{
    qint64 start = cpuNs();
    const QString text = I18n::tr("settings");
    const qint64 firstCall = cpuNs() - start;
    if (text != QLatin1String("Settings")) return 1;

    std::vector<Utf8Table> utf8;
    for (const char* code : kLanguages) {
        Utf8Table table;
        for (const I18nTables::Entry& entry : I18nTables::forLanguage(QLatin1String(code)))
            table.emplace_back(entry.key.toUtf8(), entry.text.toUtf8());
        utf8.push_back(std::move(table));
    }
    start = cpuNs();
    std::vector<QHash<QString, QString>> built;
    for (const Utf8Table& table : utf8) {
        QHash<QString, QString> texts;
        texts.reserve(qsizetype(table.size()));
        for (const auto& [key, value] : table)
            texts.insert(QString::fromUtf8(key.constData()), QString::fromUtf8(value.constData()));
        built.push_back(std::move(texts));
    }
    const qint64 baseline = cpuNs() - start;

    // The same work as the first call once code and resources are warm: read,
    // parse and build the five tables again.
    start = cpuNs();
    qsizetype entries = 0;
    for (const char* code : kLanguages) {
        QHash<QString, QString> texts;
        for (const I18nTables::Entry& entry : I18nTables::forLanguage(QLatin1String(code)))
            texts.insert(entry.key, entry.text);
        entries += texts.size();
    }
    const qint64 warm = cpuNs() - start;
    std::printf("%lld %lld %lld\n", static_cast<long long>(firstCall), static_cast<long long>(baseline),
                static_cast<long long>(warm));
    // Every language has every key.
    if (entries != 5 * qsizetype(I18nTables::forLanguage(QLatin1String("en")).size())) return 1;
    return built.size() == 5 ? 0 : 1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return runChild();

    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    qint64 bytes = 0;
    for (const char* code : kLanguages)
        bytes += QFile(QStringLiteral(":/i18n/%1.json").arg(QLatin1String(code))).size();

    std::vector<double> firstMs;
    std::vector<double> baselineMs;
    std::vector<double> warmMs;
    for (int i = 0; i < samples; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            std::fprintf(stderr, "child failed: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 3) return 1;
        firstMs.push_back(fields.at(0).toLongLong() / 1e6);
        baselineMs.push_back(fields.at(1).toLongLong() / 1e6);
        warmMs.push_back(fields.at(2).toLongLong() / 1e6);
    }
    const double first = median(firstMs);
    const double baseline = median(baselineMs);
    std::printf("texts          5 languages, %lld bytes of JSON\n", static_cast<long long>(bytes));
    std::printf("first tr()     median %.2f ms CPU over %d fresh processes (read, parse, five tables)\n", first,
                samples);
    std::printf("baseline       median %.2f ms CPU (five tables from UTF-8 literals in memory)\n", baseline);
    std::printf("warm reload    median %.2f ms CPU (the same read, parse and build, second time in the process)\n",
                median(warmMs));
    std::printf("ratio          first / baseline %.2f\n", baseline > 0 ? first / baseline : 0.0);
    return 0;
}
