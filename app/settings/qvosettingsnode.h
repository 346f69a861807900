#ifndef QVOSETTINGSNODE_H
#define QVOSETTINGSNODE_H

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QvoSettingsModel;

// One folder or setting of the project settings tree. A node holds no value:
// values live in the settings model's maps under the node's key.
class QvoSettingsNode : public QObject
{
    Q_OBJECT

public:
    enum NodeType : int
    {
        NodeType_Folder = 0,
        NodeType_Setting = 1
    };
    Q_ENUM(NodeType)

    // What the settings dialog may do with a node.
    enum NodeFlags
    {
        NoFlags = 0,
        NodeDescriptionIsEditable = 1,
        NodeIsDeletable = 2,
        NodeCanAddChildren = 4
    };

    // Chooses the dialog's editor; only NodeId settings are treated apart
    // (renumbered with the server's namespace array).
    enum NodeValueType : int
    {
        ValueType_Default = 0,
        ValueType_Int = 1,
        ValueType_UInt = 2,
        ValueType_UInt_ZeroInfinite = 3,
        ValueType_Bool = 4,
        ValueType_NodeId = 5,
        ValueType_Font = 6,
        ValueType_TraceLevel = 7,
        ValueType_RelativeAppPath = 8,
        ValueType_RelativeProjectPath = 9,
        ValueType_RelativeAppFileDER = 10,
        ValueType_RelativeAppFileCRL = 11,
        ValueType_RelativeAppFilePEM = 12,
        ValueType_RelativeProjectFileDER = 13,
        ValueType_RelativeProjectFileCRL = 14,
        ValueType_RelativeProjectFilePEM = 15,
        ValueType_MessageSecurityMode = 16,
        ValueType_PkiType = 17,
        ValueType_SecurityPolicy = 18,
        ValueType_CertificateSelector = 19
    };
    Q_ENUM(NodeValueType)

    // Makes model the settings model that every node reports to.
    explicit QvoSettingsNode(QvoSettingsModel* model);
    QvoSettingsNode();
    ~QvoSettingsNode() override;

    virtual QColor backgroundColor() const;
    virtual QIcon icon() const;
    virtual QString name() const;
    virtual void setName(const QString& name);
    virtual QString description() const;
    virtual void setDescription(const QString& description);
    virtual NodeType type() const;
    virtual void setType(NodeType type);
    virtual NodeValueType valueType() const;
    virtual void setValueType(NodeValueType valueType);

    int columnCount() const;
    int childrenCount() const;
    bool hasChildren() const;
    QvoSettingsNode* at(int position) const;
    bool hasChild(const QString& name) const;
    int row() const;
    QString key() const;
    QvoSettingsNode* parentNode() const { return m_pParent; }
    const QList<QvoSettingsNode*>& children() const { return m_lstChildren; }
    // The folders or the settings among the children, in child order.
    QList<QvoSettingsNode*> childrenOfType(NodeType type) const;

    // position -1 appends; the node takes the child over.
    bool addChild(QvoSettingsNode* child, int position);
    bool removeChild(int position);
    bool removeChild(QvoSettingsNode* child);

    // A bit set of NodeFlags, read and written as a whole.
    int m_iFlags = NoFlags;

    // The one live settings model; nodes report their changes to it.
    static QvoSettingsModel* m_pModel;

private:
    void notifyModel();

    QvoSettingsNode* m_pParent = nullptr;
    QList<QvoSettingsNode*> m_lstChildren;
    QString m_strName;
    QString m_strDescription;
    NodeType m_eType = NodeType_Folder;
    NodeValueType m_eValueType = ValueType_Default;
};

#endif // QVOSETTINGSNODE_H
