/*
 * Loads the stored board address into a line edit on construction and turns the clicked button
 * into the dialog's result; address() returns the text as typed, with no check or trimming.
 */
#include "addressinput.h"

#include "boardaddress.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include <limits>

AddressInput::AddressInput(QWidget *parent)
    : QDialog(parent)
    , buttonBox(
          new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, Qt::Horizontal))
    , lineEdit(new QLineEdit(this))
{
    auto *layout = new QFormLayout(this);
    layout->addRow(tr("Kestrin IO board address:"), lineEdit);
    // Whatever is stored shows in full, however long.
    lineEdit->setMaxLength(std::numeric_limits<int>::max());
    lineEdit->setText(boardAddress());
    connect(buttonBox, &QDialogButtonBox::clicked, this, &AddressInput::on_clicked);
    layout->addRow(buttonBox);
}

QString AddressInput::address() const
{
    return lineEdit->text();
}

void AddressInput::on_clicked(QAbstractButton *button)
{
    // A button other than Save, here Cancel, gives Rejected; done() hides the dialog and makes a
    // running exec() return.
    done(buttonBox->standardButton(button) == QDialogButtonBox::Save ? QDialog::Accepted
                                                                     : QDialog::Rejected);
}
