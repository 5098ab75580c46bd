// The main window's tuning: the Tune action in its tool bar, the tuning panel,
// the register panel's gain tooltips and the tuning file applied on connect.
// It hears samples, commands and states from the board session.
#include "mainwindow.h"

#include "boardaddress.h"
#include "drawnicon.h"
#include "messageawindow.h"
#include "registerwidget.h"
#include "sessionsettings.h"
#include "tuningpanel.h"
#include "tuningsession.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QStatusBar>
#include <QTime>
#include <QToolBar>

namespace {

// A step and the response that settles onto it.
QIcon tuneIcon()
{
    return drawnIcon([](QPainter &painter, int size) {
        const qreal pen = size / 12.0;
        const qreal low = size * 0.8;
        const qreal high = size * 0.25;
        const qreal stepAt = size * 0.3;
        QPainterPath step(QPointF(pen, low));
        step.lineTo(stepAt, low);
        step.lineTo(stepAt, high);
        step.lineTo(size - pen, high);
        painter.strokePath(step, QPen(QColor(0xd0, 0x1f, 0x1f), pen));
        QPainterPath response(QPointF(pen, low));
        response.lineTo(stepAt, low);
        response.cubicTo(stepAt + size * 0.15, high, stepAt + size * 0.3, high, size - pen, high);
        painter.strokePath(response, QPen(QColor(0x10, 0x90, 0x30), pen));
    });
}

} // namespace

void MainWindow::createTuning()
{
    // The session's commands go through the board session, whose listeners
    // (connectSession()) the register panel is among.
    connect(tuningSession, &TuningSession::gainsChanged, this, &MainWindow::showGainOrigin);
    connect(tuningSession, &TuningSession::fileFinished, this,
        &MainWindow::on_tuningSession_fileFinished);
    for (uint motor = 0; motor < Board::motorCount; ++motor)
        showGainOrigin(motor);

    // Left of the link's fields; until the next connection.
    tuningFileLabel = new QLabel;
    tuningFileLabel->setObjectName(QStringLiteral("tuningFileLabel"));
    tuningFileLabel->hide();
    statusBar()->insertPermanentWidget(0, tuningFileLabel, 0);
    connect(this, &MainWindow::disconnected, tuningFileLabel, &QLabel::hide);

    QToolBar *toolBar = addToolBar(tr("Tuning"));
    toolBar->setObjectName(QStringLiteral("tuningToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tuneAction = toolBar->addAction(tuneIcon(), tr("Tune\u2026"));
    tuneAction->setObjectName(QStringLiteral("tuneAction"));
    tuneAction->setToolTip(tr("Identify the active motor window's motor and suggest PI gains"));
    connect(tuneAction, &QAction::triggered, this, &MainWindow::on_tuneAction_triggered);
}

void MainWindow::on_tuneAction_triggered()
{
    uint motor = 0;
    const QMdiSubWindow *active = mdiArea->activeSubWindow();
    for (uint m = 0; m < Board::motorCount; ++m) {
        if (active && active == messageAWindows[m])
            motor = m;
    }
    if (!tuningPanel) {
        tuningPanel = new TuningPanel(tuningSession, this);
        tuningPanel->setMotor(motor);
        connect(mdiArea, &QMdiArea::subWindowActivated, tuningPanel, [this](QMdiSubWindow *sub) {
            for (uint m = 0; m < Board::motorCount; ++m) {
                if (sub && sub == messageAWindows[m])
                    tuningPanel->followMotor(m);
            }
        });
    }
    tuningPanel->setBoardAddress(boardAddress());
    tuningPanel->followMotor(motor);
    tuningPanel->show();
    tuningPanel->raise();
    tuningPanel->activateWindow();
}

void MainWindow::showGainOrigin(uint motor)
{
    const SessionSettings &settings = tuningSession->settings();
    registerWidget->setPIParamToolTips(
        motor, settings.gainToolTip(motor, true), settings.gainToolTip(motor, false));
}

void MainWindow::applyTuningFileOnConnect()
{
    const QString path = TuningSession::applyOnConnectFile(QSettings(), boardAddress());
    if (!path.isEmpty())
        tuningFileOnConnect = tuningSession->applyFile(path);
}

void MainWindow::on_tuningSession_fileFinished(int request, const QString &error)
{
    if (request != tuningFileOnConnect)
        return;
    tuningFileOnConnect = 0;
    if (error.isEmpty()) {
        const QString path = tuningSession->currentFile();
        tuningFileLabel->setText(
            tr("Tuning file %1 applied at %2")
                .arg(QFileInfo(path).fileName(),
                    QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
        tuningFileLabel->setToolTip(QDir::toNativeSeparators(path));
        tuningFileLabel->show();
        return;
    }
    const QString text
        = tr("The tuning file for the board at %1 was not applied: %2").arg(boardAddress(), error);
    // One box, which says the latest: not one more for each connection.
    if (tuningFileBox) {
        tuningFileBox->setText(text);
        return;
    }
    // Not modal: the board's messages keep coming while the user reads it.
    tuningFileBox
        = new QMessageBox(QMessageBox::Warning, tr("Tuning file"), text, QMessageBox::Ok, this);
    tuningFileBox->setAttribute(Qt::WA_DeleteOnClose);
    tuningFileBox->open();
}
