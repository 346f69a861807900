#ifndef QVOCOLUMNFIT_H
#define QVOCOLUMNFIT_H

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractItemModel;
class QTreeView;

// Fits a tree view's columns once its current model first has rows, so that
// a new user sees each column's text; later rows leave the widths to the
// user. By default every column but the last, which stretches, takes the
// width of its contents and header.
class QvoColumnFit : public QObject
{
    Q_OBJECT

public:
    using Fit = std::function<void()>;

    // Watches the view's current model (set the model first); replaces what
    // was watched for the view before. A model already filled is fitted now.
    static void onFirstFill(QTreeView* view);
    static void onFirstFill(QTreeView* view, Fit fit);
    static void fitAllButLast(QTreeView* view);

private:
    QvoColumnFit(QTreeView* view, Fit fit);
    void sltCheck();

    QPointer<QAbstractItemModel> m_pModel;
    Fit m_fit;
};

#endif // QVOCOLUMNFIT_H
