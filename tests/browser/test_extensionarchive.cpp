// Extension packages from hostile hands: ZIP and CRX files built byte by byte,
// unpacked into a real folder.

#include "browser/extensionarchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <zlib.h>

namespace {

// Describes one archive member for the builder below. The declared sizes let a row make the
// central directory disagree with the real data.
struct Entry
{
    QByteArray name;
    QByteArray content;
    int method = 8; // 0 stored, 8 deflate, anything else unsupported
    quint32 attributes = 0;
    quint16 flags = 0;
    qint64 declaredSize = -1;   // uncompressed size in the central directory; -1: the real one
    qint64 declaredPacked = -1; // compressed size; -1: the real one
};

// Appends the low 16 bits little-endian: 0x1234 becomes the bytes 0x34, 0x12.
void put16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

// Low half first, so 0x04034b50 is written as 50 4b 03 04, the byte order ZIP readers expect.
void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// Produces a raw deflate stream, the form ZIP method 8 stores. Window bits of -15 leave out the
// zlib header and checksum. The buffer is sized by deflateBound, so one Z_FINISH call completes
// the stream, and the buffer is then trimmed to total_out.
QByteArray deflateRaw(const QByteArray& in)
{
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&s, uLong(in.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

// A ZIP archive as a packer writes one: local headers and data, the central
// directory, the end record and an optional comment.
QByteArray zip(const QList<Entry>& entries, const QByteArray& comment = QByteArray())
{
    // body gathers local headers with their data; directory gathers central records that point
    // back into body by offset.
    QByteArray body, directory;
    for (const Entry& e : entries) {
        // Only method 8 is deflated. Method 0 and the unsupported methods carry the content as is.
        const QByteArray data = e.method == 8 ? deflateRaw(e.content) : e.content;
        // Offset of this entry's local header, written into its central record so a reader can
        // find the data.
        const quint32 local = quint32(body.size());
        put32(body, 0x04034b50);
        put16(body, 20);
        put16(body, e.flags);
        put16(body, quint32(e.method));
        put32(body, 0);          // time, date
        put32(body, 0);          // crc (never checked)
        put32(body, 0xffffffff); // sizes are read from the directory only
        put32(body, 0xffffffff);
        put16(body, quint32(e.name.size()));
        // Extra field length 3, matched by the "xyz" appended next, so the reader must skip the
        // extra field by its stated length to reach the data.
        put16(body, 3);
        body += e.name + QByteArray("xyz") + data;

        // Central directory header. A high byte of 3 in "version made by" marks Unix, which makes
        // the upper 16 bits of the external attributes a Unix mode.
        put32(directory, 0x02014b50);
        put16(directory, 0x0314);
        put16(directory, 20);
        put16(directory, e.flags);
        put16(directory, quint32(e.method));
        put32(directory, 0);
        put32(directory, 0);
        put32(directory, quint32(e.declaredPacked >= 0 ? e.declaredPacked : data.size()));
        put32(directory, quint32(e.declaredSize >= 0 ? e.declaredSize : e.content.size()));
        put16(directory, quint32(e.name.size()));
        // Extra field length 2 and comment length 1, matched by "ex" and "c" after the name.
        put16(directory, 2);
        put16(directory, 1);
        put32(directory, 0); // disk, internal attributes
        put32(directory, e.attributes);
        put32(directory, local);
        directory += e.name + QByteArray("ex") + QByteArray("c");
    }
    // The end record follows: its signature, disk numbers of zero, and the entry count for this
    // disk and in total. Then come the directory size, its offset (body.size(), since the
    // directory follows the body) and the comment length.
    QByteArray out = body + directory;
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, quint32(body.size()));
    put16(out, quint32(comment.size()));
    return out + comment;
}

// A CRX file; `claimed` is the header length it states, the block written is
// `headerLength` bytes long.
QByteArray crx(quint32 version, const QByteArray& archive, quint32 headerLength = 5, qint64 claimed = -1)
{
    // Writes the magic, the version and the stated length. For version 2 that length is the key
    // length, followed by a 4-byte signature length and key plus signature bytes. Other versions
    // get one header block.
    QByteArray out("Cr24");
    put32(out, version);
    put32(out, quint32(claimed >= 0 ? claimed : headerLength));
    if (version == 2) {
        put32(out, 4);
        return out + QByteArray(int(headerLength) + 4, 'k') + archive;
    }
    return out + QByteArray(int(headerLength), 'h') + archive;
}

// Minimal manifest entry shared by many rows, deflated by the default method.
const Entry kManifest{"manifest.json", R"({"name":"x"})"};

// Every file below a folder, relative, sorted.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    // Hidden and system files are included, so a dot-file written by extraction still shows in the
    // listing.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TestExtensionArchive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void extracts_data();
    void extracts();
    void refusesFilesThatAreNoArchive();
    void findsTheManifestRoot();
};

// Rows group by code. 0 is success. 1 covers files not read as an archive (crx 4, missing end
// record, truncation). 2 covers bad entry data or bounds. 3 covers unsafe names.
void TestExtensionArchive::extracts_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("files"); // below the destination, which sits in a parent folder

    // The manifest is deflated and js/a.js is stored (method 0), so both paths run.
    const QByteArray plain = zip({kManifest, {"js/a.js", "alert(1)", 0}});
    QTest::newRow("zip, stored and deflated") << plain << 0 << QStringList{"out/js/a.js", "out/manifest.json"};
    QTest::newRow("crx 3") << crx(3, plain) << 0 << QStringList{"out/js/a.js", "out/manifest.json"};
    QTest::newRow("crx 3, empty header block")
        << crx(3, plain, 0) << 0 << QStringList{"out/js/a.js", "out/manifest.json"};
    QTest::newRow("crx 2") << crx(2, plain) << 0 << QStringList{"out/js/a.js", "out/manifest.json"};
    QTest::newRow("crx 4") << crx(4, plain) << 1 << QStringList();
    // The header claims 1 << 30 bytes, far past the file's end.
    QTest::newRow("crx header longer than the file") << crx(3, plain, 5, 1u << 30) << 2 << QStringList();
    QTest::newRow("no entries") << zip({}) << 0 << QStringList();
    // 65535 is the largest comment the 16-bit length allows. It puts the 22-byte end record 65557
    // bytes before the file's end, the farthest a backward search must reach.
    QTest::newRow("longest comment") << zip({kManifest}, QByteArray(65535, 'c')) << 0
                                     << QStringList{"out/manifest.json"};
    // One more byte moves the record out of that reach, so the file is refused as no archive.
    QTest::newRow("end record out of reach") << zip({kManifest}, QByteArray(65535, 'c')) + "x" << 1 << QStringList();

    // The bad name comes first, and the manifest after it is never written either.
    for (const char* bad : {"../evil", "/etc/passwd", "C:/x", "a/../../x", "", "..\\evil", "./.."})
        QTest::newRow(qPrintable(QStringLiteral("unsafe name \"%1\"").arg(bad)))
            << zip({{bad, "pwned"}, kManifest}) << 3 << QStringList();
    // Dot segments and empty segments are dropped: a/./b//c lands at a/b/c.
    QTest::newRow("dots and doubled slashes") << zip({{"a/./b//c", "x"}}) << 0 << QStringList{"out/a/b/c"};
    // Backslashes act as separators. The trailing-backslash entry yields no file.
    QTest::newRow("backslashes") << zip({{"dir\\sub\\file.js", "x"}, {"empty\\", ""}}) << 0
                                 << QStringList{"out/dir/sub/file.js"};
    // Upper 16 bits 0xA1FF give Unix mode 0120777, a symbolic link. It is left out and the rest
    // still extracts with code 0.
    QTest::newRow("symbolic link skipped")
        << zip({{"link", "/etc/passwd", 0, 0xA1FF0000}, kManifest}) << 0 << QStringList{"out/manifest.json"};

    Entry encrypted = kManifest;
    // Bit 0 of the general purpose flags marks an encrypted entry.
    encrypted.flags = 1;
    QTest::newRow("encrypted") << zip({encrypted}) << 2 << QStringList();
    QTest::newRow("unsupported method") << zip({{"a", "x", 12}}) << 2 << QStringList();
    // The stored entry holds 3 bytes but declares 4.
    Entry storedSizes{"a", "abc", 0};
    storedSizes.declaredSize = 4;
    QTest::newRow("stored sizes differ") << zip({storedSizes}) << 2 << QStringList();
    // "hello" inflates to 5 bytes against a declared 6.
    Entry longer{"a", "hello"};
    longer.declaredSize = 6;
    QTest::newRow("inflates to another size") << zip({longer}) << 2 << QStringList();
    // The declared 1 MiB of stored data runs past the end of the file.
    Entry pastEnd{"a", "x", 0};
    pastEnd.declaredPacked = pastEnd.declaredSize = 1 << 20;
    QTest::newRow("data past the end") << zip({pastEnd}) << 2 << QStringList();

    // Declared sizes add up to one byte over the bound: the second entry is
    // refused before it is inflated, the first one stays.
    Entry bomb{"second", QByteArray(64, 'a')};
    // first declares 1 byte, so the total comes to kMaxUnpackedBytes + 1.
    bomb.declaredSize = ExtensionArchive::kMaxUnpackedBytes;
    QTest::newRow("over the unpacked bound") << zip({{"first", "x", 0}, bomb}) << 2 << QStringList{"out/first"};

    QByteArray cut = plain;
    // Dropping 40 bytes removes the 22-byte end record and 18 bytes of the last central record.
    cut.truncate(plain.size() - 40);
    QTest::newRow("truncated directory") << cut << 1 << QStringList();
    // 21 bytes is one short of the smallest end record.
    QTest::newRow("too short") << QByteArray(21, 'P') << 1 << QStringList();
}

// The package is written to a folder apart from the destination. Listing the destination's parent
// then catches anything written outside out.
void TestExtensionArchive::extracts()
{
    QFETCH(QByteArray, package);
    QFETCH(int, result);
    QFETCH(QStringList, files);

    // The destination sits in a folder of its own, so that anything written
    // beside it shows up in the listing.
    QTemporaryDir parent;
    const QString out = parent.path() + "/out";
    QVERIFY(QDir().mkpath(out));
    QTemporaryDir packages;
    const QString file = packages.path() + "/package.crx";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(package);
    f.close();

    QCOMPARE(ExtensionArchive::extract(file, out), result);
    QCOMPARE(filesBelow(parent.path()), files);
}

// A missing file, a folder and a 4096-byte text file are all refused with 1. Write failures give
// 4.
void TestExtensionArchive::refusesFilesThatAreNoArchive()
{
    QTemporaryDir dir;
    QCOMPARE(ExtensionArchive::extract(dir.path() + "/missing.zip", dir.path()), 1);
    QCOMPARE(ExtensionArchive::extract(dir.path(), dir.path()), 1); // a folder
    QFile text(dir.path() + "/notes.txt");
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'n'));
    text.close();
    QCOMPARE(ExtensionArchive::extract(text.fileName(), dir.path()), 1);

    // A destination that cannot be written to.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QByteArray package = zip({kManifest});
    // Root ignores folder permissions, so this check runs only for other users.
    if (::geteuid() != 0) QCOMPARE(ExtensionArchive::extractData(package, dir.path() + "/sub"), 4);
    // Write permission is restored so the next extraction can create files and the temporary
    // folder can be removed.
    QVERIFY(
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // A file where the entry needs a folder.
    QCOMPARE(ExtensionArchive::extractData(zip({{"notes.txt/inner", "x"}}), dir.path()), 4);
}

// A manifest at the top wins over a nested one. A single folder holding the manifest is taken as
// the root even beside a second folder with none. Two candidates, or a manifest two levels down,
// give an empty result.
void TestExtensionArchive::findsTheManifestRoot()
{
    QTemporaryDir dir;
    const QString top = dir.path() + "/top";
    QVERIFY(QDir().mkpath(top));
    QCOMPARE(ExtensionArchive::extractData(zip({{"manifest.json", "{}"}, {"ext/manifest.json", "{}"}}), top), 0);
    QCOMPARE(ExtensionArchive::manifestRoot(top), QDir(top).absolutePath());

    const QString wrapped = dir.path() + "/wrapped";
    QVERIFY(QDir().mkpath(wrapped));
    QCOMPARE(ExtensionArchive::extractData(zip({{"ext/manifest.json", "{}"}, {".hidden/x", "{}"}}), wrapped), 0);
    QCOMPARE(ExtensionArchive::manifestRoot(wrapped), QDir(wrapped + "/ext").absolutePath());

    const QString two = dir.path() + "/two";
    QVERIFY(QDir().mkpath(two));
    QCOMPARE(ExtensionArchive::extractData(zip({{"a/manifest.json", "{}"}, {"b/manifest.json", "{}"}}), two), 0);
    QCOMPARE(ExtensionArchive::manifestRoot(two), QString());

    const QString deep = dir.path() + "/deep";
    QVERIFY(QDir().mkpath(deep));
    QCOMPARE(ExtensionArchive::extractData(zip({{"a/b/manifest.json", "{}"}}), deep), 0);
    QCOMPARE(ExtensionArchive::manifestRoot(deep), QString());
}

QTEST_GUILESS_MAIN(TestExtensionArchive)
#include "test_extensionarchive.moc"
