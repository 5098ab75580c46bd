/*
 * Lets the user edit the live output settings and hands them back as a value. The constructor
 * fills the widgets and keeps no copy of what it was given; settings() reads the widgets at the
 * moment of the call. Save and Cancel only end the dialog as accepted or rejected, and settings()
 * returns the edits after either, so the caller has to go by the dialog's result.
 */
#include "liveoutputdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

LiveOutputDialog::LiveOutputDialog(const LineProtocolSender::Settings &settings, QWidget *parent)
    : QDialog(parent)
    , m_enabled(new QCheckBox(tr("Send message A live as line protocol over UDP"), this))
    , m_address(new QLineEdit(settings.address, this))
    , m_port(new QSpinBox(this))
{
    setWindowTitle(tr("Live Output"));
    m_enabled->setChecked(settings.enabled);
    m_address->setToolTip(tr("An IPv4 or IPv6 address, e.g. 127.0.0.1 for this PC"));
    // The range has to come before the value: a spin box starts with 0 to 99 and clamps, so 9870
    // set first would end as 99. A stored port of 0 shows as 1.
    m_port->setRange(1, 65535);
    m_port->setValue(settings.port);
    auto *note = new QLabel(tr("One line per sample: the measurements motor0 to motor3, with "
                               "the fields time_ms, speed_setpoint_rpm, actual_speed_rpm, "
                               "current_a, control_value and position_ticks, timed with the "
                               "PC's clock. For a plotting tool's UDP server with a line "
                               "protocol parser (often on port 9870)."),
        this);
    note->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(tr("Address:"), m_address);
    form->addRow(tr("Port:"), m_port);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_enabled);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // The wrapped note sets the height for the width: never cut, at any scale.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    note->setMinimumWidth(note->fontMetrics().averageCharWidth() * 60);
}

LineProtocolSender::Settings LiveOutputDialog::settings() const
{
    LineProtocolSender::Settings settings;
    settings.enabled = m_enabled->isChecked();
    // Blanks pasted around the address are dropped; a field of blanks only gives an empty address.
    settings.address = m_address->text().trimmed();
    // Fits 16 bits without loss, as the spin box holds 1 to 65535.
    settings.port = quint16(m_port->value());
    return settings;
}
