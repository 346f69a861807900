#ifndef QVORESULTMODEL_H
#define QVORESULTMODEL_H

#include "qvotestresult.h"

#include <QAbstractItemModel>
#include <QVector>

#include <mutex>

class QvoResultNode;
class QXmlStreamReader;
class QXmlStreamWriter;

// The results tree of the open project: one top-level row per run, below it
// what the run loops and the scripts record. Keeps the worst result since it
// was last cleared (the exit code of an unattended run) and reads and writes
// the results file.
//
// The tree belongs to the model's thread. A node added or given a result on
// any other thread (a script hook of the client-test mode) is queued and
// reaches the tree on the model's thread, in the order it was recorded, so
// the views never see the tree change under them.
class QvoResultModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    typedef QvoTestResult::TestResult TestResult;

    explicit QvoResultModel(QObject* parent = nullptr);
    ~QvoResultModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    bool setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Tells the model that the node's result changed (called by the node).
    virtual void itemChanged(QvoResultNode* node);
    // Appends pNode below pParent, or as a new run when pParent is null.
    virtual void add(QvoResultNode* pNode, QvoResultNode* pParent);

    TestResult getOverallResult() const;
    int getTestRunNumber() const;
    void updateOverallTestResult(QvoResultNode* node);

    // Written through a temporary file: a failed save keeps the old file,
    // and the reason goes to errorText when one is given.
    bool saveXml(const QString& path, QString* errorText = nullptr);
    // Adds the runs of the file to those present; false, and nothing
    // added, when the file cannot be read whole or is no well-formed
    // results file; the reason, with its line, goes to errorText.
    bool loadXml(const QString& path, QString* errorText = nullptr);

    bool isModified() const;
    void setModified(bool modified);

    // The node an index of this model stands for; null for an invalid index.
    QvoResultNode* nodeFromIndex(const QModelIndex& index) const;
    QModelIndex indexFromNode(QvoResultNode* node) const;

public slots:
    void clear();
    // Brings the changes recorded on other threads into the tree now.
    void sltApplyPendingChanges();

private:
    friend class QvoResultNode;

    enum ChangeKind
    {
        AddNode,
        SetResult,
        PropagateResult
    };
    struct PendingChange
    {
        ChangeKind kind;
        QvoResultNode* node;
        QvoResultNode* parent;
        int result;
    };

    QvoResultNode* createRoot();
    QvoResultNode* nodeOrRoot(const QModelIndex& index) const;
    // Off the model's thread: queues the change and returns true.
    bool deferChange(ChangeKind kind, QvoResultNode* node, QvoResultNode* parent, int result);
    void discardPendingChanges();
    void writeNode(QXmlStreamWriter& writer, const QvoResultNode* node) const;
    QvoResultNode* readNode(QXmlStreamReader& reader) const;
    void adopt(QvoResultNode* node);

    QvoResultNode* m_pRootNode;
    bool m_bModified = false;
    int m_overallResult = QvoTestResult::Passed;

    // A standard mutex rather than QMutex: ThreadSanitizer sees its
    // hand-over, so a race check of the queue means something.
    std::mutex m_pendingMutex;
    QVector<PendingChange> m_pendingChanges;
};

#endif // QVORESULTMODEL_H
