#ifndef QRUVELPLUGIN_H
#define QRUVELPLUGIN_H

#include "qvostorageengineinterface.h"

#include <QObject>

// The CSV storage engine: loaded, found and listed like the XML engine, but
// it stores nothing. Every save and load refuses without touching its
// arguments, and no dialog is ever opened.
class QRuvelPlugin : public QObject, public QvoStorageEngineInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QvoStorageEngineInterface_iid)
    Q_INTERFACES(QvoStorageEngineInterface)

public:
    bool saveModel(QAbstractItemModel* model, const QString& path) override;
    bool loadModel(QAbstractItemModel* model, const QString& path) override;
    bool saveProject(QvoWexProject* project) override;
    bool loadProject(QvoWexProject* project) override;
    void setMapping() override;
    void setBackend(QString& backend) override;
    QString name() const override;
    QString version() const override;
};

#endif // QRUVELPLUGIN_H
