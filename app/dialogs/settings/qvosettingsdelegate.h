#ifndef QVOSETTINGSDELEGATE_H
#define QVOSETTINGSDELEGATE_H

#include <QStyledItemDelegate>

// The value editors of the settings table (column 1 of a
// QvoSettingsDetailsProxyModel): one editor per value type of the setting,
// filled from the value's text and written back as text, where it becomes a
// pending value; a value of the wrong kind for its setting (see
// QvoSettingCheck) is refused instead. Indexes of other models get no editor. Outside editing a
// value is painted as the editor would show it: a list's item text, a check
// box that a click or the space key toggles.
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
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The text a value cell shows while it is not edited.
    static QString shownText(const QModelIndex& index);

signals:
    // An edited value was not stored: the reason, for the user.
    void valueRefused(const QString& reason);

protected:
    // The login password is painted masked.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    // A file dialog opened from an editor leaves it open.
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void sltEditingFinished();
};

#endif // QVOSETTINGSDELEGATE_H
