#ifndef QVOADDRESSSPACEBROWSER_H
#define QVOADDRESSSPACEBROWSER_H

#include "qvoserverbrowser.h"

class QvoAddressSpaceModel;
class QvoAttributesModel;
class QvoReferenceModel;

// The settings dialog's browser: the address-space model with its own
// connection, and the attributes and references of the current node.
class QvoAddressSpaceBrowser : public QvoServerBrowser
{
    Q_OBJECT

public:
    QvoAddressSpaceBrowser(QvoWexProject* project, QObject* parent);
    ~QvoAddressSpaceBrowser() override;

    void beginConnect() override;
    void cancelConnect() override;
    bool isConnecting() const override;
    void browseRoot() override;
    QStringList readNamespaceArray() override;
    QAbstractItemModel* addressSpaceModel() const override;
    QAbstractItemModel* attributesModel() const override;
    QAbstractItemModel* referencesModel() const override;
    void showNode(const QModelIndex& browseIndex) override;
    bool isBusy() const override;

private:
    QvoAddressSpaceModel* m_pAddressSpace;
    QvoAttributesModel* m_pAttributes;
    QvoReferenceModel* m_pReferences;
};

#endif // QVOADDRESSSPACEBROWSER_H
