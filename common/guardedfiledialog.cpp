#include "guardedfiledialog.h"

#include "filejoblink.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The result a look's thread leaves, shared with it.
struct LookResult
{
    std::mutex mutex;
    std::condition_variable answered;
    GuardedFileDialog::Look look;
};

// A folder that answers at all answers within this: waited for without
// turning the event loop, so that the dialog's events keep their order.
constexpr int quickAnswerMs = 50;

QString folderOf(const QString &path)
{
    return QFileInfo(path).path();
}

} // namespace

GuardedFileDialog::GuardedFileDialog(QWidget *parent, const QString &caption,
    const QString &suggested, const QString &filter, AcceptMode mode)
    : QFileDialog(parent, caption)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(mode);
    setFileMode(mode == AcceptSave ? AnyFile : ExistingFile);
    setNameFilter(filter);
    setNameFilters(filter.split(QStringLiteral(";;")));
    guardLineEdit();
    // The folder first, off the GUI thread: a share that hangs is not opened.
    const QFileInfo info(suggested);
    const QString folder = mode == AcceptSave ? folderOf(suggested) : suggested;
    // Not shown yet: waited for without turning the event loop, so that the
    // events meant for the shown dialog keep their order; bounded.
    const Look start = look(folder, StartProbeMs, false);
    setDirectory(start.answered && start.isDir ? folder : QDir::rootPath());
    if (mode == AcceptSave)
        selectFile(info.fileName());
}

GuardedFileDialog::~GuardedFileDialog()
{
    if (m_looking)
        m_looking->detach();
}

void GuardedFileDialog::guardLineEdit()
{
    auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return;
    // Qt's own handlers look at the typed path on the GUI thread at every
    // key (the completer through the file system model, the OK button's
    // state); they are string connections in this Qt, so they go the same way.
    QObject::disconnect(
        edit, SIGNAL(textChanged(QString)), this, SLOT(_q_autoCompleteFileName(QString)));
    QObject::disconnect(edit, SIGNAL(textChanged(QString)), this, SLOT(_q_updateOkButton()));
    edit->setCompleter(nullptr);
    connect(edit, &QLineEdit::textChanged, this, &GuardedFileDialog::onTextChanged);
}

void GuardedFileDialog::onTextChanged(const QString &text)
{
    if (auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))) {
        const QDialogButtonBox::StandardButton ok
            = acceptMode() == AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open;
        if (QPushButton *button = buttons->button(ok))
            button->setEnabled(!text.trimmed().isEmpty());
    }
}

GuardedFileDialog::Look GuardedFileDialog::look(
    const QString &path, int timeoutMs, bool turnEventLoop)
{
    // One look at a time: a look still under way (the start folder's, slow
    // on a busy machine, or stuck on a share) is waited for within this
    // look's own bound, without turning the event loop, before a new one.
    QElapsedTimer waited;
    waited.start();
    while (m_looking && !m_looking->isFinished()) {
        if (waited.elapsed() >= timeoutMs)
            return {};
        QThread::msleep(5);
    }
    timeoutMs = std::max(int(timeoutMs - waited.elapsed()), quickAnswerMs);
    QEventLoop loop;
    auto result = std::make_shared<LookResult>();
    m_looking = FileJobLink::create(&loop, [&loop] { loop.quit(); });
    const std::shared_ptr<FileJobLink> link = m_looking;
    std::thread([path, result, link] {
        const QFileInfo info(path);
        const bool exists = info.exists();
        const bool isDir = exists && info.isDir();
        {
            const std::lock_guard lock(result->mutex);
            result->look = {true, exists, isDir};
        }
        result->answered.notify_all();
        link->finish();
    }).detach();
    {
        std::unique_lock lock(result->mutex);
        const int quickMs = turnEventLoop ? std::min(timeoutMs, quickAnswerMs) : timeoutMs;
        result->answered.wait_for(lock, std::chrono::milliseconds(quickMs),
            [&result] { return result->look.answered; });
        if (result->look.answered || !turnEventLoop) {
            link->detach();
            return result->look;
        }
    }
    QTimer::singleShot(timeoutMs - quickAnswerMs, &loop, &QEventLoop::quit);
    if (!link->isFinished())
        loop.exec();
    // The loop goes now; a late word finds nobody.
    link->detach();
    const std::lock_guard lock(result->mutex);
    return result->look;
}

void GuardedFileDialog::accept()
{
    auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const QString text = edit ? edit->text().trimmed() : QString();
    if (text.isEmpty())
        return;
    const QString path = QDir::cleanPath(directory().absoluteFilePath(text));
    setEnabled(false);
    const Look found = look(path, AcceptProbeMs);
    setEnabled(true);
    if (!found.answered) {
        QMessageBox::warning(this, windowTitle(),
            tr("%1 does not answer (a network share that hangs?). Choose another place.")
                .arg(QDir::toNativeSeparators(folderOf(path))));
        return;
    }
    if (found.isDir) {
        setDirectory(path);
        if (edit)
            edit->clear();
        return;
    }
    if (acceptMode() == AcceptOpen && !found.exists) {
        QMessageBox::warning(
            this, windowTitle(), tr("%1 does not exist.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (acceptMode() == AcceptSave && found.exists
        && QMessageBox::question(this, windowTitle(),
               tr("%1 already exists. Do you want to replace it?")
                   .arg(QDir::toNativeSeparators(path)))
            != QMessageBox::Yes)
        return;
    m_chosen = path;
    QDialog::accept();
}

QString GuardedFileDialog::getSaveFileName(QWidget *parent, const QString &caption,
    const QString &suggested, const QString &filter, QString *selectedFilter)
{
    GuardedFileDialog dialog(parent, caption, suggested, filter, AcceptSave);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.chosenPath();
}

QString GuardedFileDialog::getOpenFileName(
    QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    GuardedFileDialog dialog(parent, caption, folder, filter, AcceptOpen);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPath();
}
