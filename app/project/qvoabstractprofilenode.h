#ifndef QVOABSTRACTPROFILENODE_H
#define QVOABSTRACTPROFILENODE_H

#include <QIcon>
#include <QList>
#include <QString>

class QvoCallbackInterface;

// A node of the project's catalogue (group, unit, test case, profile). The
// same node may be shown by rows of both trees at once, so it keeps a list of
// listeners and tells each of them when its active state changes.
class QvoAbstractProfileNode
{
public:
    explicit QvoAbstractProfileNode(const QString& name);
    virtual ~QvoAbstractProfileNode();

    QvoAbstractProfileNode(const QvoAbstractProfileNode&) = delete;
    QvoAbstractProfileNode& operator=(const QvoAbstractProfileNode&) = delete;

    virtual QIcon icon() const = 0;

    const QString& name() const { return m_strName; }
    // Renames without telling anybody: rows read the name when they are drawn.
    void setName(const QString& name) { m_strName = name; }

    bool activeState() const { return m_bActive; }
    void setActiveState(bool active);

    // Listeners are kept in connection order, repeats included; not owned.
    void connectCallback(QvoCallbackInterface* callback);
    void disconnectCallback(QvoCallbackInterface* callback);

protected:
    // Views ask for the icon whenever a row changes; each node loads its
    // image once and hands out the same icon after that.
    QIcon cachedIcon(const QString& path) const;

private:
    QString m_strName;
    bool m_bActive = false;
    QList<QvoCallbackInterface*> m_callbacks;
    mutable bool m_bIconLoaded = false;
    mutable QIcon m_icon;
};

#endif // QVOABSTRACTPROFILENODE_H
