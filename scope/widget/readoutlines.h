#ifndef SCOPE_READOUTLINES_H
#define SCOPE_READOUTLINES_H

#include <QLabel>
#include <QStringList>

namespace morlan::qt::scope {

// Lines of text that give way to a scope above them: it asks for the height
// of all its lines but takes as little as none, and then shows only the lines
// that fit whole, never a line cut through. Its host's tooltip holds them all.
class ReadoutLines : public QLabel
{
    Q_OBJECT

public:
    explicit ReadoutLines(QWidget *parent);

    void setLines(const QStringList &lines);
    // Every line, shown or not.
    QString allText() const { return lines.join(u'\n'); }
    // How many of them fit whole and show.
    int shownCount() const { return shown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showFitting();

    QStringList lines;
    int shown = 0;
};

} // namespace morlan::qt::scope

#endif // SCOPE_READOUTLINES_H
