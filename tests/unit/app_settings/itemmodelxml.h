#ifndef ITEMMODELXML_H
#define ITEMMODELXML_H

#include <QString>

class QAbstractItemModel;

// Writes and reads any item model as an "AbstractItemModelData" document the
// way the project's storage engine does, using only the item-model operations
// the engine uses. Lets the settings tests save a project's settings file and
// load one without the storage plug-in.
bool saveItemModelXml(QAbstractItemModel* model, const QString& path);
bool loadItemModelXml(QAbstractItemModel* model, const QString& path);

#endif // ITEMMODELXML_H
