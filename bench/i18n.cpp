// Cost of the interface texts at first use: the first I18n::tr call reads the
// five JSON resources and builds all five lookup tables. Each sample is a fresh
// process. The baseline, timed in the same child, builds the same five tables
// from UTF-8 pairs already in memory, which is what compiled-in string literals
// cost; it leaves out the page faults of reading literals from the executable.
//
//   bench_i18n [samples]

#include "ui/i18n.h"
#include "ui/i18ntables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const char* const kLanguages[] = {"en", "de", "fr", "it", "zh"};

using Utf8Table = std::vector<std::pair<QByteArray, QByteArray>>;

// Prints "<first tr call ns> <literal baseline ns>".
int runChild()
{
    QElapsedTimer timer;
    timer.start();
    const QString text = I18n::tr("settings");
    const qint64 firstCall = timer.nsecsElapsed();
    if (text != QLatin1String("Settings")) return 1;

    std::vector<Utf8Table> utf8;
    for (const char* code : kLanguages) {
        Utf8Table table;
        for (const I18nTables::Entry& entry : I18nTables::forLanguage(QLatin1String(code)))
            table.emplace_back(entry.key.toUtf8(), entry.text.toUtf8());
        utf8.push_back(std::move(table));
    }
    timer.restart();
    std::vector<QHash<QString, QString>> built;
    for (const Utf8Table& table : utf8) {
        QHash<QString, QString> texts;
        texts.reserve(qsizetype(table.size()));
        for (const auto& [key, value] : table)
            texts.insert(QString::fromUtf8(key.constData()), QString::fromUtf8(value.constData()));
        built.push_back(std::move(texts));
    }
    const qint64 baseline = timer.nsecsElapsed();
    std::printf("%lld %lld\n", static_cast<long long>(firstCall), static_cast<long long>(baseline));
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
    for (int i = 0; i < samples; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            std::fprintf(stderr, "child failed: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 2) return 1;
        firstMs.push_back(fields.at(0).toLongLong() / 1e6);
        baselineMs.push_back(fields.at(1).toLongLong() / 1e6);
    }
    const double first = median(firstMs);
    const double baseline = median(baselineMs);
    std::printf("texts          5 languages, %lld bytes of JSON\n", static_cast<long long>(bytes));
    std::printf("first tr()     median %.2f ms over %d fresh processes (read, parse, five tables)\n", first, samples);
    std::printf("baseline       median %.2f ms (five tables from UTF-8 literals in memory)\n", baseline);
    std::printf("ratio          %.2f\n", baseline > 0 ? first / baseline : 0.0);
    return 0;
}
