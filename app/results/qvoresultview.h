#ifndef QVORESULTVIEW_H
#define QVORESULTVIEW_H

#include <QTreeView>

// The results dock's tree. Expanding or collapsing a branch gives the
// message column the width the other columns leave; activating a back-trace
// row asks for its script to be opened at its line. Resizing the view alone
// leaves the column widths as they are.
class QvoResultView : public QTreeView
{
    Q_OBJECT

public:
    explicit QvoResultView(QWidget* parent = nullptr);

signals:
    // The main window opens the script in an editor tab at that line.
    void sigOpenScriptFile(const QString& file, int line);

private slots:
    void sltNodeActivated(const QModelIndex& index);
    void sltTreeChanged();

private:
    void resizeColumns();
};

#endif // QVORESULTVIEW_H
