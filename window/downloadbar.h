#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QWebEngineDownloadRequest;

// The bar at the bottom of the window that lists the downloads, one row each,
// and slides open for every new one. It accepts each download at once into the
// folder it is given, under a name that replaces no file.
class DownloadBar : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadBar(QWidget* parent);

    // Accepts `request` into `folder` and shows its row; a null request does nothing.
    void add(QWebEngineDownloadRequest* request, const QString& folder);
    void retranslate();

Q_SIGNALS:
    void openFolderRequested();

private:
    // Every download by the engine's id: its current request, its row, and while
    // it runs the file it will write.
    struct Download
    {
        QWebEngineDownloadRequest* request = nullptr;
        QListWidgetItem* row = nullptr;
        QString target;
    };
    QHash<quint32, Download> downloads;
    QListWidget* list = nullptr;
};
