#ifndef QVOSTORAGEENGINEINTERFACE_H
#define QVOSTORAGEENGINEINTERFACE_H

#include <QString>
#include <QtPlugin>

class QAbstractItemModel;
class QvoWexProject;

// What the program knows of a storage engine. Every engine lives in a
// plug-in library of its own and is reached only through this table, so
// the order of the operations is binding between the program and the
// separately built libraries.
class QvoStorageEngineInterface
{
public:
    virtual ~QvoStorageEngineInterface() {}

    // The caller keeps the model; an engine never holds on to it. An empty
    // path lets the engine ask the user for one.
    virtual bool saveModel(QAbstractItemModel* model, const QString& path) = 0;
    virtual bool loadModel(QAbstractItemModel* model, const QString& path) = 0;
    virtual bool saveProject(QvoWexProject* project) = 0;
    virtual bool loadProject(QvoWexProject* project) = 0;
    virtual void setMapping() = 0;
    virtual void setBackend(QString& backend) = 0;
    // The key under which the program files the engine.
    virtual QString name() const = 0;
    virtual QString version() const = 0;
};

#define QvoStorageEngineInterface_iid "com.Brennic.Ua.ZEL.StorageEngineInterface/1.0"
Q_DECLARE_INTERFACE(QvoStorageEngineInterface, QvoStorageEngineInterface_iid)

#endif // QVOSTORAGEENGINEINTERFACE_H
