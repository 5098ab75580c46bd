#ifndef ADDRESSINPUT_H
#define ADDRESSINPUT_H

#include <QDialog>

QT_BEGIN_NAMESPACE
class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
QT_END_NAMESPACE

// Edits the board's address; the caller stores it when the dialog is accepted.
class AddressInput : public QDialog
{
    Q_OBJECT

public:
    explicit AddressInput(QWidget *parent);

    QString address() const;

private slots:
    void on_clicked(QAbstractButton *button);

private:
    QDialogButtonBox *buttonBox;
    QLineEdit *lineEdit;
};

#endif // ADDRESSINPUT_H
