#ifndef QVORESULTVIEW_H
#define QVORESULTVIEW_H

#include <QTreeView>

// The results dock's tree. The first results in a model, and expanding or
// collapsing a branch, give the message column the width the other columns
// leave; activating a back-trace row, or a finding with a back trace, asks
// for its script to be opened at its line. Resizing the view alone leaves
// the column widths as they are.
class QvoResultView : public QTreeView
{
    Q_OBJECT

public:
    explicit QvoResultView(QWidget* parent = nullptr);
    // The columns are fitted once the model first has results.
    void setModel(QAbstractItemModel* model) override;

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
