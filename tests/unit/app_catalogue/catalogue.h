/*
 * Builds small trees of groups, units, test cases and profiles in memory and shows them through
 * two models. A test creates nodes with the factory methods, then calls build(), which hands the
 * collected lists to both models; they work on the same node objects, so a change made through one
 * can show up in the other. The free functions turn paths of display names into indexes and read
 * names and check states back. ModelTesters collects what Qt's model checker reports while it is
 * in scope.
 */
#ifndef CATALOGUE_H
#define CATALOGUE_H

// A catalogue built the way the project builds it: data nodes owned here,
// the two models over them, models emptied before the nodes go.

#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvoprofile.h"
#include "qvoprofilemodel.h"
#include "qvotestcasenode.h"
#include "qvotreenode.h"

#include <QAbstractItemModelTester>
#include <QStringList>

#include <memory>
#include <vector>

class Catalogue
{
public:
    Catalogue() = default;
    // The models are members and so outlive this body, while the nodes are deleted inside it.
    // Clearing first means no row is left pointing at a deleted node.
    ~Catalogue()
    {
        conformance.clear();
        profiles.clear();
        qDeleteAll(m_profiles);
        qDeleteAll(m_groups);
        qDeleteAll(m_units);
    }
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    QvoConformanceGroup* group(const QString& name, bool userDefined = false)
    {
        auto* group = new QvoConformanceGroup(name);
        group->setDescription(name + QStringLiteral(" group"));
        group->setAllowAddUnits(userDefined);
        m_groups.append(group);
        return group;
    }

    // A unit with the named test cases, framed by init and cleanup when asked.
    QvoConformanceUnit* unit(QvoConformanceGroup* group, const QString& name, const QStringList& testCases, bool initAndCleanup = true)
    {
        auto* unit = new QvoConformanceUnit(name);
        unit->setDescription(name + QStringLiteral(" unit"));
        // The file name equals the path of display names in the tree: T1.js in unit U of group G
        // gets G/U/Test Cases/T1.js. No file is created.
        const QString folder = group->name() + QLatin1Char('/') + name + QStringLiteral("/Test Cases/");
        auto make = [&](const QString& testCase) {
            auto* node = new QvoTestCaseNode(testCase);
            node->setFileName(folder + testCase);
            node->setDescription(testCase + QStringLiteral(" does things"));
            return node;
        };
        if (initAndCleanup)
            unit->setInitTestCase(make(QStringLiteral("initialize.js")));
        for (const QString& testCase : testCases)
            unit->addTestCase(make(testCase));
        if (initAndCleanup)
            unit->setCleanupTestCase(make(QStringLiteral("cleanup.js")));
        group->addConformanceUnit(unit);
        m_units.append(unit);
        return unit;
    }

    // Included profiles must exist before this call, so a cycle has to be closed afterwards with
    // addSubProfile().
    QvoProfile* profile(const QString& name, const QString& category, const QList<QvoConformanceUnit*>& units = {},
                        const QList<QvoProfile*>& included = {})
    {
        auto* profile = new QvoProfile(name);
        profile->m_strCategory = category;
        profile->m_strDescription = name + QStringLiteral(" profile");
        for (QvoConformanceUnit* unit : units)
            profile->addConformanceUnit(unit);
        for (QvoProfile* sub : included)
            profile->addSubProfile(sub);
        m_profiles.append(profile);
        return profile;
    }

    // Takes over a unit made elsewhere (by the model's editing).
    void adopt(QvoConformanceUnit* unit) { m_units.append(unit); }

    // Hands everything to freshly cleared models, as the catalogue reader does.
    void build(const QStringList& categories = {})
    {
        // Tests that create more nodes after a build call this again to get rows for them.
        conformance.clear();
        profiles.clear();
        conformance.setConformanceGroups(m_groups);
        profiles.setCategories(categories);
        profiles.setProfiles(m_profiles);
    }

    QvoConformanceModel conformance;
    QvoProfileModel profiles;

private:
    QList<QvoConformanceGroup*> m_groups;
    QList<QvoConformanceUnit*> m_units;
    QList<QvoProfile*> m_profiles;
};

// The index reached from the top by display names, e.g. {"G", "U", "Test Cases", "T1.js"}.
inline QModelIndex findIndex(const QAbstractItemModel& model, const QStringList& names)
{
    // The invalid index stands for the root. An empty list of names returns it, and so does a name
    // that is not found, so callers cannot tell the two apart.
    QModelIndex parent;
    for (const QString& name : names) {
        QModelIndex found;
        for (int row = 0; row < model.rowCount(parent) && !found.isValid(); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (index.data(Qt::DisplayRole).toString() == name)
                found = index;
        }
        if (!found.isValid())
            return QModelIndex();
        parent = found;
    }
    return parent;
}

inline QModelIndex findIndex(const QAbstractItemModel& model, const QString& path)
{
    // Splitting an empty string gives one empty name, so an empty path looks for a top row without
    // a name, not for the root.
    return findIndex(model, path.split(QLatin1Char('/')));
}

inline Qt::CheckState checkState(const QModelIndex& index)
{
    // An invalid index gives an invalid QVariant, which toInt() turns into 0, so a row that was
    // not found reads as Qt::Unchecked.
    return static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
}

inline QStringList childNames(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.index(row, 0, parent).data().toString();
    return names;
}

inline QStringList testCaseNames(const QvoConformanceUnit* unit)
{
    QStringList names;
    for (const QvoTestCaseNode* testCase : unit->testCaseList())
        names << testCase->name();
    return names;
}

// Attaches QAbstractItemModelTester to models and keeps what it reports, so
// a test can expect no complaint instead of aborting the whole program.
class ModelTesters
{
public:
    explicit ModelTesters(std::initializer_list<QAbstractItemModel*> models)
    {
        // The list and the handler must be in place before the testers are made, because a tester
        // checks its model while it is being constructed.
        s_failures = &m_failures;
        m_previousHandler = qInstallMessageHandler(&ModelTesters::handle);
        for (QAbstractItemModel* model : models)
            m_testers.emplace_back(new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    ~ModelTesters()
    {
        m_testers.clear();
        qInstallMessageHandler(m_previousHandler);
        s_failures = nullptr;
    }

    QStringList failures() const { return m_failures; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The tester also logs debug messages in its category, and those are no failures. Messages
        // of other categories are dropped, not passed on to the previous handler.
        if (s_failures && context.category && QByteArray(context.category) == "qt.modeltest" && type != QtDebugMsg)
            s_failures->append(message);
    }

    // Qt takes a plain function as message handler, without a context pointer, so it finds the
    // list through this static. That allows one ModelTesters at a time.
    static inline QStringList* s_failures = nullptr;
    QtMessageHandler m_previousHandler = nullptr;
    QStringList m_failures;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

#endif // CATALOGUE_H
