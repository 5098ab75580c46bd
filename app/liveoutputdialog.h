#ifndef LIVEOUTPUTDIALOG_H
#define LIVEOUTPUTDIALOG_H

#include "lineprotocolsender.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

// The settings of the live line protocol output (docs/live.md): on or off, the
// address and the port a plotting tool listens on.
class LiveOutputDialog : public QDialog
{
    Q_OBJECT

public:
    LiveOutputDialog(const LineProtocolSender::Settings &settings, QWidget *parent);
    LineProtocolSender::Settings settings() const;

private:
    QCheckBox *m_enabled;
    QLineEdit *m_address;
    QSpinBox *m_port;
};

#endif // LIVEOUTPUTDIALOG_H
