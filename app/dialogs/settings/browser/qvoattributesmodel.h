#ifndef QVOATTRIBUTESMODEL_H
#define QVOATTRIBUTESMODEL_H

#include "qvorowtablemodel.h"

// One row of the attributes table: the attribute's name and its value text.
class QvoAttributeNode : public QvoRowNode<QvoAttributeNode>
{
public:
    QvoAttributeNode(const QString& name, const QString& value)
        : m_sName(name)
        , m_sValue(value)
    {
    }
    QString name() const { return m_sName; }
    void setName(const QString& name) { m_sName = name; }
    QString value() const { return m_sValue; }
    void setValue(const QString& value) { m_sValue = value; }
    QString text(int column) const { return column == 0 ? m_sName : m_sValue; }

private:
    QString m_sName;
    QString m_sValue;
};

// The attributes of the browser's current node, two columns.
class QvoAttributesModel : public QvoRowTableModel<QvoAttributeNode, 2>
{
    Q_OBJECT

public:
    explicit QvoAttributesModel(QObject* parent = nullptr);
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setAttributes(const QList<QvoAttributeNode*>& rows) { setRows(rows); }

signals:
    // Never emitted: the dialog connects the browser's models alike.
    void newLog(const QString& message, bool bError);
};

#endif // QVOATTRIBUTESMODEL_H
