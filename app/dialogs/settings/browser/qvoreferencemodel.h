#ifndef QVOREFERENCEMODEL_H
#define QVOREFERENCEMODEL_H

#include "qvorowtablemodel.h"

// One row of the references table: the reference type's name in the
// reference's direction, the target's display name and the direction.
class QvoReferenceNode : public QvoRowNode<QvoReferenceNode>
{
public:
    QvoReferenceNode(const QString& referenceName, const QString& targetName, bool isForward)
        : m_sReferenceName(referenceName)
        , m_sTargetName(targetName)
        , m_bIsForward(isForward)
    {
    }
    QString referenceName() const { return m_sReferenceName; }
    void setReferenceName(const QString& name) { m_sReferenceName = name; }
    QString targetName() const { return m_sTargetName; }
    void setTargetName(const QString& name) { m_sTargetName = name; }
    bool isForward() const { return m_bIsForward; }
    void setIsForward(bool isForward) { m_bIsForward = isForward; }
    QString text(int column) const;

private:
    QString m_sReferenceName;
    QString m_sTargetName;
    bool m_bIsForward;
};

// Every reference of the browser's current node, three columns.
class QvoReferenceModel : public QvoRowTableModel<QvoReferenceNode, 3>
{
    Q_OBJECT

public:
    explicit QvoReferenceModel(QObject* parent = nullptr);
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setReferences(const QList<QvoReferenceNode*>& rows) { setRows(rows); }

signals:
    // Never emitted: the dialog connects the browser's models alike.
    void newLog(const QString& message, bool bError);
};

#endif // QVOREFERENCEMODEL_H
