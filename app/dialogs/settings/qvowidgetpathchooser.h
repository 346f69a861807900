#ifndef QVOWIDGETPATHCHOOSER_H
#define QVOWIDGETPATHCHOOSER_H

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

// What the path, file and certificate editors of the settings table share:
// a line edit holding the value and a "..." button that opens a chooser,
// whose answer is stored relative to a base directory.
class QvoWidgetPathChooser : public QWidget
{
    Q_OBJECT

public:
    void setText(const QString& text);
    QString getText() const;

signals:
    // The value was edited or chosen: the settings table commits it.
    void editingFinished();

protected:
    // An empty base path stands for the working directory.
    QvoWidgetPathChooser(const QString& basePath, QWidget* parent);

    // The current value made absolute against the base: where a chooser starts.
    QString startPath() const;
    // A chosen path relative to the base.
    QString relativePath(const QString& chosen) const;
    // Takes a chosen path as the new value and commits it.
    void takeChosenPath(const QString& chosen);

    QLineEdit* m_pLineEdit;
    QToolButton* m_pButton;
    QString m_sBasePath;
};

#endif // QVOWIDGETPATHCHOOSER_H
