#ifndef QARBELPLUGIN_H
#define QARBELPLUGIN_H

#include "qvostorageengineinterface.h"

#include <QObject>
#include <QVariant>

class QDomElement;
class QModelIndex;
class QXmlStreamWriter;

// The XML storage engine: writes the whole content of any item model (header
// texts, every item's data in every role, the tree of child rows) as one
// "AbstractItemModelData" document and rebuilds a model from such a document
// through the model's own editing operations, so the model decides what each
// insertion or assignment means. It keeps no state between calls.
class QArbelPlugin : public QObject, public QvoStorageEngineInterface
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

    // Removes the model's top-level rows and columns.
    void clearModel(QAbstractItemModel* model);
    // Writes one "Value" element for value.
    void saveValue(QXmlStreamWriter& writer, const QVariant& value);
    // Decodes a "Value" element; false when its type is no number or the
    // data does not convert to it.
    bool loadValue(const QDomElement& valueElement, QVariant& value);
    // Writes the "Row" elements of everything under parent into an element
    // of the given name ("Rows" or "ChildRows").
    void recursiveSaveNodes(QXmlStreamWriter& writer, const QString& elementName, const QModelIndex& parent,
                            QAbstractItemModel* model);
    // Inserts the rows that element ("Rows" or "ChildRows") describes under parent.
    void recursiveLoadNodes(const QDomElement& element, const QModelIndex& parent, QAbstractItemModel* model);

private:
    void loadHeaders(const QDomElement& headers, QAbstractItemModel* model, bool& result);
};

#endif // QARBELPLUGIN_H
