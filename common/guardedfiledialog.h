#ifndef GUARDEDFILEDIALOG_H
#define GUARDEDFILEDIALOG_H

#include <QFileDialog>

#include <memory>

class FileJobLink;

// Qt's own file dialog, kept from looking at a path on the GUI thread where a
// hung share would hold it: the folder it opens in and the path the user
// types are looked at on a thread of their own first, within a bound (the
// folder before the dialog shows, at most StartProbeMs; a typed path while
// the event loop runs on). A folder that does not answer in time is not
// opened (the dialog starts in the file system's root instead, or says so and
// stays open); the line edit's own completion and per-key look at the typed
// path are off. Going into a folder from the dialog's list is still Qt's.
class GuardedFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    // How long the folder to open in is looked at before the root is taken.
    static constexpr int StartProbeMs = 1000;
    // How long a typed path is looked at before the dialog says it does not
    // answer.
    static constexpr int AcceptProbeMs = 3000;

    GuardedFileDialog(QWidget *parent, const QString &caption, const QString &suggested,
        const QString &filter, AcceptMode mode);
    ~GuardedFileDialog() override;

    // As QFileDialog's; empty when cancelled.
    static QString getSaveFileName(QWidget *parent, const QString &caption,
        const QString &suggested, const QString &filter, QString *selectedFilter = nullptr);
    static QString getOpenFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter);

    QString chosenPath() const { return m_chosen; }

    // What a look at a path found; answered false when it did not answer.
    struct Look
    {
        bool answered = false;
        bool exists = false;
        bool isDir = false;
    };
    // Looks at path on a thread of its own, at most timeoutMs, running the
    // event loop meanwhile when turnEventLoop (after a first 50 ms). One look
    // at a time per dialog: while an earlier one has not returned, none is
    // started and nothing answers.
    Look look(const QString &path, int timeoutMs, bool turnEventLoop = true);

public slots:
    void accept() override;

private:
    void guardLineEdit();
    void onTextChanged(const QString &text);

    QString m_chosen;
    std::shared_ptr<FileJobLink> m_looking;
};

#endif // GUARDEDFILEDIALOG_H
