#ifndef QVOSETTINGSDELEGATE_H
#define QVOSETTINGSDELEGATE_H

#include <QStyledItemDelegate>

// The value editors of the settings table (column 1 of a
// QvoSettingsDetailsProxyModel): one editor per value type of the setting,
// filled from the value's text and written back as text, where it becomes a
// pending value. Indexes of other models get no editor.
class QvoSettingsDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit QvoSettingsDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    // The login password is painted masked.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private slots:
    void sltEditingFinished();
};

#endif // QVOSETTINGSDELEGATE_H
