#ifndef QVOPROFILEMODEL_H
#define QVOPROFILEMODEL_H

#include "qvochecktreemodel.h"

#include <QMap>
#include <QStringList>

class QvoProfile;

// The profile tree: categories, their profiles, and under each profile the
// profiles it includes (each with its own contents) and then its units.
// Checking a profile makes its units active, which the conformance tree then
// follows by checking all their test cases.
class QvoProfileModel : public QvoCheckTreeModel
{
    Q_OBJECT

public:
    explicit QvoProfileModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Building; views are told by a model reset.
    void setCategories(const QStringList& names);
    // Profiles of a category that setCategories did not name are not shown.
    void setProfiles(QList<QvoProfile*> profiles);
    // Fills row with the included profiles and units. An include that leads
    // back to a profile above it on the same branch is left out, so profiles
    // that include themselves or each other are shown as if that include
    // were absent.
    void loadProfile(QvoTreeNode* row, QvoProfile* profile);
    void clear();

protected:
    bool passesCheckTo(const QvoTreeNode* child) const override;
    bool settleParent(QvoTreeNode* row, QvoTreeNode* parent) override;

private:
    QMap<QString, QvoTreeNode*> m_categories;
};

#endif // QVOPROFILEMODEL_H
