/*
 * Drives two storage plugins through the interface that saves an item model to a file and loads it
 * back. The engine from arbel() is expected to write and read an XML document, the one from
 * ruvel() to refuse the model calls made here. The tests fill a model, save it or hand-write a
 * file in a temporary directory, load the file into an ItemTreeModel and compare dumps, canonical
 * XML or captured debug lines. A DialogCanceller has to be alive before a call that may open a
 * dialog, or the test would wait for a user.
 */
#include "storagetest.h"

#include "qvostorageengineinterface.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace
{
// A tree model with a fixed set of columns that keeps whatever roles it is
// given: what the engine writes of it is what it can read back.
class ItemTreeModel : public QAbstractItemModel
{
public:
    // The column count is fixed here for good, while the root starts without rows, so a loader has
    // to insert rows before it can set data.
    explicit ItemTreeModel(int columns)
        : m_columns(columns)
        , m_root(new Item)
    {
    }

    // One Item stands for a whole row, not for a cell: cells[column] maps role to value for that
    // column, and the children hang below the row.
    struct Item
    {
        Item* parent = nullptr;
        QList<Item*> children;
        QVector<QMap<int, QVariant>> cells;
        // Deleting a row frees its whole subtree, and deleting the root frees the tree.
        ~Item() { qDeleteAll(children); }
    };

    // An invalid index stands for the root. Indexes of different columns in one row yield the same
    // Item, so callers still need index.column() to pick the cell.
    Item* itemOf(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<Item*>(index.internalPointer()) : m_root.get();
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        // Only column 0 can have children. rowCount() answers 0 for the other columns by the same
        // rule, and the two must agree or the model tester reports an inconsistent tree.
        if (parent.column() > 0)
            return QModelIndex();
        Item* item = itemOf(parent);
        if (row < 0 || row >= item->children.size() || column < 0 || column >= m_columns)
            return QModelIndex();
        return createIndex(row, column, item->children.at(row));
    }
    QModelIndex parent(const QModelIndex& index) const override
    {
        Item* parentItem = index.isValid() ? itemOf(index)->parent : nullptr;
        // A top-level row has to report an invalid parent, because the root itself has no index.
        if (!parentItem || parentItem == m_root.get())
            return QModelIndex();
        // The row of the parent is found by its position in the grandparent's list, and the column
        // is 0, so that parent() gives back the index that index() was called with.
        return createIndex(parentItem->parent->children.indexOf(parentItem), 0, parentItem);
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.column() > 0 ? 0 : itemOf(parent)->children.size();
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return m_columns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Edit and display role share key 0, so text set with the default edit role is read back
        // under the display role. A role that was not set yields an invalid QVariant.
        return index.isValid() ? itemOf(index)->cells.value(index.column()).value(role == Qt::EditRole ? 0 : role) : QVariant();
    }
    QMap<int, QVariant> itemData(const QModelIndex& index) const override
    {
        return index.isValid() ? itemOf(index)->cells.value(index.column()) : QMap<int, QVariant>();
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        if (!index.isValid())
            return false;
        // The value is stored as given, so its type can be checked later. Even an invalid value
        // leaves an entry under its role, which dump() then shows with empty text.
        itemOf(index)->cells[index.column()].insert(role == Qt::EditRole ? 0 : role, value);
        emit dataChanged(index, index);
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        return orientation == Qt::Horizontal && role == Qt::DisplayRole ? m_headers.value(section) : QVariant();
    }
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int) override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= m_columns)
            return false;
        // One value is kept per section and the role is ignored: a label set with the edit role is
        // what headerData() returns for the display role.
        m_headers.insert(section, value);
        return true;
    }
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override
    {
        Item* item = itemOf(parent);
        // Row may equal the number of children, which appends. A larger one is refused: on a model
        // without rows, insertRows(4, 1) returns false, which LoadEdgeCases relies on.
        if (parent.column() > 0 || count < 1 || row < 0 || row > item->children.size())
            return false;
        // The last row is inclusive: insertRows(0, 2) announces rows 0 to 1. The call must come
        // before the list changes and endInsertRows() after it, or persistent indexes and the
        // model tester go wrong.
        beginInsertRows(parent, row, row + count - 1);
        for (int i = 0; i < count; ++i) {
            auto* child = new Item;
            child->parent = item;
            child->cells.resize(m_columns);
            // All new rows go in at the same position. They are equally blank, so their order
            // among themselves does not matter.
            item->children.insert(row, child);
        }
        endInsertRows();
        return true;
    }
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override
    {
        Item* item = itemOf(parent);
        if (count < 1 || row < 0 || row + count > item->children.size())
            return false;
        beginRemoveRows(parent, row, row + count - 1);
        // The index stays at row because the following rows move up by one after each takeAt().
        for (int i = 0; i < count; ++i)
            delete item->children.takeAt(row);
        endRemoveRows();
        return true;
    }
    // Nothing is added. The answer only says whether the column already exists: with three
    // columns, 2 gives true and 3 gives false.
    bool insertColumns(int column, int, const QModelIndex&) override { return column < m_columns; }
    bool removeColumns(int, int, const QModelIndex&) override { return false; }

    // Every role of every item, depth first, as text: equal dumps, equal models.
    QString dump(const QModelIndex& parent = QModelIndex()) const
    {
        // An entry reads parentRow/row/column:role=value; and a top-level row has parent row -1.
        // One row with "kept" in column 0 therefore gives "-1/0/0:0=kept;[]".
        QString out;
        for (int row = 0; row < rowCount(parent); ++row) {
            for (int column = 0; column < m_columns; ++column) {
                const QModelIndex at = index(row, column, parent);
                const QMap<int, QVariant> roles = itemData(at);
                for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
                    out += QStringLiteral("%1/%2/%3:%4=%5;").arg(parent.row()).arg(row).arg(column).arg(it.key()).arg(
                        it.value().toString());
            }
            // The brackets are written even without children, so a row that holds no data still
            // shows up as "[]" and a wrong row count changes the dump.
            out += QStringLiteral("[") + dump(index(row, 0, parent)) + QStringLiteral("]");
        }
        return out;
    }

private:
    int m_columns;
    std::unique_ptr<Item> m_root;
    QMap<int, QVariant> m_headers;
};

// Cancels any modal dialog that opens while it lives, and counts them.
class DialogCanceller
{
public:
    // A modal dialog blocks the caller in its own event loop, but timers still fire there. The
    // poll every 10 ms can therefore close a dialog while the engine call that opened it has yet
    // to return. This needs a running QApplication.
    DialogCanceller()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                // The count goes up per tick that finds a modal widget. A dialog that goes away on
                // reject() is thus counted once, which lets a test compare seen() with the number
                // of dialogs it expects.
                ++m_seen;
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        m_timer.start(10);
    }
    int seen() const { return m_seen; }

private:
    QTimer m_timer;
    int m_seen = 0;
};

// Two rows of three columns, a child row below the first item, a header
// per column, and roles of all kinds.
std::unique_ptr<QStandardItemModel> twoByThreeModel()
{
    auto model = std::make_unique<QStandardItemModel>(2, 3);
    model->setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column)
            model->setItem(row, column, new QStandardItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
    }
    // The child row has a single column although the model has three, so the document shows only
    // one Column element for it.
    model->item(0, 0)->appendRow(new QStandardItem(QStringLiteral("child")));
    model->item(0, 1)->setData(QStringLiteral("tip"), Qt::ToolTipRole);
    // A number under a role of its own shows whether the type survives, next to the strings used
    // elsewhere.
    model->item(0, 1)->setData(42, 32);
    // An icon is a value without a text form: the writer still has to store an entry for it, with
    // empty data.
    model->item(0, 2)->setData(QIcon(), Qt::DecorationRole);
    return model;
}

// What saving twoByThreeModel() must produce. It is compared through canonicalXml(), so
// indentation, line breaks between elements and attribute order here are free, while the order of
// the elements counts. Each Column ends with a ChildRows element, even when there are no children.
const char* const s_twoByThreeDocument = R"(
<AbstractItemModelData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="itemmodeldata.xsd">
 <Headers size="3">
  <Header section="0"><Value type="10" data="A" typename="QString"/></Header>
  <Header section="1"><Value type="10" data="B" typename="QString"/></Header>
  <Header section="2"><Value type="10" data="C" typename="QString"/></Header>
 </Headers>
 <Rows size="2">
  <Row row="0">
   <Column column="0">
    <ItemData role="0" rolename="DisplayRole"><Value type="10" data="r0c0" typename="QString"/></ItemData>
    <ChildRows size="1">
     <Row row="0">
      <Column column="0">
       <ItemData role="0" rolename="DisplayRole"><Value type="10" data="child" typename="QString"/></ItemData>
       <ChildRows size="0"/>
      </Column>
     </Row>
    </ChildRows>
   </Column>
   <Column column="1">
    <ItemData role="0" rolename="DisplayRole"><Value type="10" data="r0c1" typename="QString"/></ItemData>
    <ItemData role="3" rolename="3"><Value type="10" data="tip" typename="QString"/></ItemData>
    <ItemData role="32" rolename="UserRole"><Value type="2" data="42" typename="int"/></ItemData>
    <ChildRows size="0"/>
   </Column>
   <Column column="2">
    <ItemData role="0" rolename="DisplayRole"><Value type="10" data="r0c2" typename="QString"/></ItemData>
    <ItemData role="1" rolename="DecorationRole"><Value type="69" data="" typename="QIcon"/></ItemData>
    <ChildRows size="0"/>
   </Column>
  </Row>
  <Row row="1">
   <Column column="0"><ItemData role="0" rolename="DisplayRole"><Value type="10" data="r1c0" typename="QString"/></ItemData><ChildRows size="0"/></Column>
   <Column column="1"><ItemData role="0" rolename="DisplayRole"><Value type="10" data="r1c1" typename="QString"/></ItemData><ChildRows size="0"/></Column>
   <Column column="2"><ItemData role="0" rolename="DisplayRole"><Value type="10" data="r1c2" typename="QString"/></ItemData><ChildRows size="0"/></Column>
  </Row>
 </Rows>
</AbstractItemModelData>
)";

class StorageEngine : public ::testing::Test
{
protected:
    // A fatal failure in SetUp() keeps the test body from running, so the tests can call both
    // engines without checking for null.
    void SetUp() override { ASSERT_TRUE(arbel() && ruvel()) << "engines not built into " KELVO_PLUGIN_DIR; }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // GoogleTest builds a new fixture object per test, so each test starts with an empty
    // directory, which is removed along with the object.
    QTemporaryDir m_dir;
};
} // namespace

TEST_F(StorageEngine, NamesVersionsAndProjectOperations)
{
    struct Expected
    {
        QvoStorageEngineInterface* engine;
        const char* name;
        bool saveProject;
        bool loadProject;
    };
    // Both engines refuse saveProject(), but the answers to loadProject() differ: true from
    // QArbelPlugin, false from QRuvelPlugin. Both calls pass null, so neither engine may need a
    // project to answer.
    for (const Expected& expected : {Expected{arbel(), "QArbelPlugin", false, true}, Expected{ruvel(), "QRuvelPlugin", false, false}}) {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(expected.engine->name(), QLatin1String(expected.name));
        EXPECT_EQ(expected.engine->version(), QStringLiteral("1.0.0.18"));
        EXPECT_EQ(expected.engine->saveProject(nullptr), expected.saveProject);
        EXPECT_EQ(expected.engine->loadProject(nullptr), expected.loadProject);
        // The string is a named variable so that the test can see whether setBackend() changed it;
        // it must come back as it was.
        QString backend = QStringLiteral("any");
        expected.engine->setMapping();
        expected.engine->setBackend(backend);
        EXPECT_EQ(backend, QStringLiteral("any"));
    }
}

TEST_F(StorageEngine, CsvEngineRefusesEverythingAndTouchesNothing)
{
    // The model holds one known cell and the directory one known file, so that a change to either
    // by a refused call would be noticed.
    ItemTreeModel model(2);
    model.insertRows(0, 1);
    model.setData(model.index(0, 0), QStringLiteral("kept"));
    const QString before = model.dump();
    writeFile(path(QStringLiteral("existing.xml")), "<AbstractItemModelData/>");

    // No dialog is expected here, not even for the empty path. The canceller supplies the count
    // and keeps the test from hanging if one opens after all.
    DialogCanceller dialogs;
    for (const QString& file : {path(QStringLiteral("new.csv")), path(QStringLiteral("existing.xml")), QString()}) {
        EXPECT_FALSE(ruvel()->saveModel(&model, file));
        EXPECT_FALSE(ruvel()->loadModel(&model, file));
    }
    EXPECT_FALSE(ruvel()->saveModel(nullptr, path(QStringLiteral("null.csv"))));
    EXPECT_FALSE(ruvel()->loadModel(nullptr, path(QStringLiteral("existing.xml"))));
    EXPECT_EQ(dialogs.seen(), 0);
    EXPECT_EQ(model.dump(), before);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("new.csv"))));
    // The bytes are compared, not just the existence of the file, since saveModel() was called on
    // this very path and could have truncated it.
    EXPECT_EQ(readFile(path(QStringLiteral("existing.xml"))), QByteArray("<AbstractItemModelData/>"));
}

TEST_F(StorageEngine, WritesTheItemModelDocument)
{
    auto model = twoByThreeModel();
    ASSERT_TRUE(arbel()->saveModel(model.get(), path(QStringLiteral("model.xml"))));
    const QByteArray written = readFile(path(QStringLiteral("model.xml")));
    EXPECT_EQ(canonicalXml(written), canonicalXml(s_twoByThreeDocument));
    // These two checks look at the raw bytes, because canonicalXml() drops the declaration and the
    // indentation.
    EXPECT_FALSE(written.startsWith("<?xml")) << "no XML declaration";
    EXPECT_TRUE(written.contains("\n <Headers")) << "one space per level";

    // A model without rows or columns still gets its Headers and Rows elements, both with size 0.
    QStandardItemModel empty;
    ASSERT_TRUE(arbel()->saveModel(&empty, path(QStringLiteral("empty.xml"))));
    EXPECT_EQ(canonicalXml(readFile(path(QStringLiteral("empty.xml")))),
              canonicalXml(R"(<AbstractItemModelData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
                              xsi:noNamespaceSchemaLocation="itemmodeldata.xsd"><Headers size="0"/><Rows size="0"/>
                              </AbstractItemModelData>)"));
}

TEST_F(StorageEngine, ReadsBackWhatItWroteWithTypesPreserved)
{
    auto source = twoByThreeModel();
    ASSERT_TRUE(arbel()->saveModel(source.get(), path(QStringLiteral("model.xml"))));

    ItemTreeModel loaded(3);
    // The tester watches the signals while the engine fills the model and aborts the test program
    // on a breach of the model rules, such as rows inserted without notice.
    QAbstractItemModelTester tester(&loaded, QAbstractItemModelTester::FailureReportingMode::Fatal);
    DebugCapture debug;
    EXPECT_TRUE(arbel()->loadModel(&loaded, path(QStringLiteral("model.xml"))));

    EXPECT_EQ(loaded.headerData(1, Qt::Horizontal, Qt::DisplayRole), QVariant(QStringLiteral("B")));
    const QVariant answer = loaded.data(loaded.index(0, 1), 32);
    // The type is checked on its own because toInt() would also turn the string "42" into 42.
    EXPECT_EQ(answer.userType(), int(QMetaType::Int));
    EXPECT_EQ(answer.toInt(), 42);
    EXPECT_EQ(loaded.data(loaded.index(0, 1), Qt::ToolTipRole), QVariant(QStringLiteral("tip")));
    EXPECT_EQ(loaded.data(loaded.index(1, 2), Qt::DisplayRole), QVariant(QStringLiteral("r1c2")));
    ASSERT_EQ(loaded.rowCount(loaded.index(0, 0)), 1);
    EXPECT_EQ(loaded.data(loaded.index(0, 0, loaded.index(0, 0)), Qt::DisplayRole), QVariant(QStringLiteral("child")));
    // An icon has no text form: it is stored empty and does not read back.
    EXPECT_FALSE(loaded.data(loaded.index(0, 2), Qt::DecorationRole).isValid());
    // Exactly one report is expected, the one for the icon. A second would mean that another value
    // failed to convert.
    EXPECT_EQ(debug.count(QStringLiteral("Error in loadValue - could not convert value")), 1);
}

TEST_F(StorageEngine, ValuesOfEachKindRoundTrip)
{
    // XML parsers turn a literal newline or tab in an attribute into a space, and a carriage
    // return with a newline into a single newline. This string only survives if the writer stores
    // those characters as character references.
    const QString lineBreaks = QStringLiteral("first line\nsecond\tline\r\n<&\">");
    // The literal is split before "e" because the hex escape \x9f would otherwise take the e as a
    // further digit. The unsigned number is the largest 64-bit value and does not fit a signed
    // one. The list has one entry because QVariant turns a string list into a string only when it
    // holds exactly one.
    const QList<QVariant> values = {lineBreaks,
                                    QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e \xe6\xb8\xa9\xe5\xba\xa6"),
                                    true,
                                    -7,
                                    1.5,
                                    QVariant(Q_UINT64_C(18446744073709551615)),
                                    QStringList{QStringLiteral("one")},
                                    QDate(2024, 2, 29),
                                    QString()};
    ItemTreeModel model(1);
    // One row per value, so the row number is also the position in the list for the comparison
    // below.
    model.insertRows(0, values.size());
    for (int row = 0; row < values.size(); ++row)
        model.setData(model.index(row, 0), values.at(row), Qt::UserRole);
    ASSERT_TRUE(arbel()->saveModel(&model, path(QStringLiteral("values.xml"))));

    ItemTreeModel loaded(1);
    ASSERT_TRUE(arbel()->loadModel(&loaded, path(QStringLiteral("values.xml"))));
    ASSERT_EQ(loaded.rowCount(), values.size());
    for (int row = 0; row < values.size(); ++row) {
        SCOPED_TRACE(row);
        const QVariant back = loaded.data(loaded.index(row, 0), Qt::UserRole);
        // The type is compared first, as QVariant may convert when it compares: a number stored as
        // a string could otherwise pass as equal.
        EXPECT_EQ(back.userType(), values.at(row).userType());
        EXPECT_EQ(back, values.at(row));
    }
}

// A control character (a script may write one into a setting) cannot stand
// in XML: it is stored as U+FFFD and the file stays readable.
TEST_F(StorageEngine, ControlCharactersDoNotBreakTheFile)
{
    ItemTreeModel model(1);
    model.insertRows(0, 1);
    // The NUL is appended as a QChar to make it part of the string. Each of the two control
    // characters must come back as one replacement character, so the length stays 14: 4 for
    // "bell", 1, 8 for " and nul", 1.
    model.setData(model.index(0, 0), QStringLiteral("bell\x07 and nul") + QChar(0));
    ASSERT_TRUE(arbel()->saveModel(&model, path(QStringLiteral("control.xml"))));
    ItemTreeModel loaded(1);
    ASSERT_TRUE(arbel()->loadModel(&loaded, path(QStringLiteral("control.xml"))));
    EXPECT_EQ(loaded.data(loaded.index(0, 0), Qt::DisplayRole).toString(),
              QStringLiteral("bell") + QChar(QChar::ReplacementCharacter) + QStringLiteral(" and nul")
                  + QChar(QChar::ReplacementCharacter));
}

TEST_F(StorageEngine, LoadEdgeCases)
{
    // The pieces fit together as header, optional Headers, then row0, which also closes the root
    // element. In row0 the marker takes the content of the single cell.
    const QString header = QStringLiteral("<AbstractItemModelData>");
    const QString value = QStringLiteral("<Value type=\"10\" data=\"%1\" typename=\"QString\"/>");
    const QString row0 = QStringLiteral("<Rows><Row row=\"0\"><Column column=\"0\">%1</Column></Row></Rows></AbstractItemModelData>");
    struct Case
    {
        const char* name;
        QString document;
        bool result;
        QString dump;           // the model afterwards
        QStringList headers;    // sections 0..2 afterwards
        QStringList debugLines; // parts of the expected reports, one each
    };
    // The headers as set before the load: only section 1 has a label. A document without Headers
    // must leave them so, although its rows replace the old ones.
    const QStringList untouchedHeaders = {QString(), QStringLiteral("old"), QString()};
    // In the first case, section 0 is set to A, the letter b stops the headers, and sections 1 and
    // 2 keep "old" and nothing. The result is false, yet the row is loaded. In the fourth, row 4
    // does not fit the emptied model, so its insertion and its child are reported; row 0 still
    // loads and the result stays true.
    const QList<Case> cases = {
        {"a letter as the second of three sections stops the headers, not the rows",
         header
             + QStringLiteral("<Headers><Header section=\"0\">%1</Header><Header section=\"b\">%2</Header>"
                              "<Header section=\"2\">%3</Header></Headers>")
                   .arg(value.arg("A"), value.arg("B"), value.arg("C"))
             + row0.arg(QStringLiteral("<ItemData role=\"0\">%1</ItemData>").arg(value.arg("row"))),
         false, QStringLiteral("-1/0/0:0=row;[]"), {QStringLiteral("A"), QStringLiteral("old"), QString()}, {}},
        {"a letter as role sets role 0", header + row0.arg(QStringLiteral("<ItemData role=\"x\">%1</ItemData>").arg(value.arg("v"))),
         true, QStringLiteral("-1/0/0:0=v;[]"), untouchedHeaders, {QStringLiteral("Error in recursiveLoadNodes - ItemData")}},
        {"an ItemData without Value sets and reports nothing", header + row0.arg(QStringLiteral("<ItemData role=\"5\"/>")), true,
         QStringLiteral("[]"), untouchedHeaders, {}},
        {"children of a row the model refused are skipped, the rest loads",
         header
             + QStringLiteral("<Rows><Row row=\"4\"><Column column=\"0\"><ChildRows><Row row=\"0\"/></ChildRows></Column>"
                              "</Row><Row row=\"0\"><Column column=\"1\"><ItemData role=\"0\">%1</ItemData></Column></Row>"
                              "</Rows></AbstractItemModelData>")
                   .arg(value.arg("sibling")),
         true, QStringLiteral("-1/0/1:0=sibling;[]"), untouchedHeaders,
         {QStringLiteral("Error in recursiveLoadNodes - Can't insert row"), QStringLiteral("Error in recursiveLoadNodes - ChildIndex")}},
        {"a value that does not convert is reported and not set",
         header
             + row0.arg(QStringLiteral("<ItemData role=\"0\"><Value type=\"2\" data=\"many\" typename=\"int\"/></ItemData>"
                                       "<ItemData role=\"3\"><Value type=\"int\" data=\"1\"/></ItemData>")),
         true, QStringLiteral("[]"), untouchedHeaders,
         {QStringLiteral("Error in loadValue - could not convert value \"many\" to type \"int\""),
          QStringLiteral("Error in loadValue - could not get int value from string \"int\"")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ItemTreeModel model(3);
        // Two old rows are there before each load. The expected dumps hold one row, so they also
        // prove that the loader removed the old ones; a leftover would add "-1/1/0:0=old;[]".
        model.insertRows(0, 2);
        model.setData(model.index(1, 0), QStringLiteral("old"));
        model.setHeaderData(1, Qt::Horizontal, QStringLiteral("old"), Qt::EditRole);
        writeFile(path(QStringLiteral("case.xml")), test.document.toUtf8());
        // The capture starts after the model is prepared, so it holds reports from the load alone.
        DebugCapture debug;
        EXPECT_EQ(arbel()->loadModel(&model, path(QStringLiteral("case.xml"))), test.result);
        EXPECT_EQ(model.dump(), test.dump);
        for (int section = 0; section < 3; ++section)
            EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), test.headers.at(section));
        // The total is compared as well, so that a report nobody listed fails the case. The lines
        // are printed then, to show which one it was.
        EXPECT_EQ(debug.lines().size(), test.debugLines.size()) << debug.lines().join(QLatin1Char('\n')).toStdString();
        for (const QString& line : test.debugLines)
            EXPECT_EQ(debug.count(line), 1) << line.toStdString();
    }
}

TEST_F(StorageEngine, UnreadableFilesLeaveTheModelAlone)
{
    // 100000 opening tags without a closing one. The load has to return false here instead of
    // using up the stack by recursion.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<Rows>";
    const QList<QPair<const char*, QByteArray>> files = {
        {"not well-formed", "<AbstractItemModelData><Rows></AbstractItemModelData>"},
        {"empty", QByteArray()},
        {"another document, not a model", "<Other><Rows><Row row=\"0\"/></Rows></Other>"},
        {"nested beyond any stack", "<AbstractItemModelData>" + deep},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.first);
        ItemTreeModel model(1);
        model.insertRows(0, 1);
        model.setData(model.index(0, 0), QStringLiteral("kept"));
        writeFile(path(QStringLiteral("broken.xml")), file.second);
        EXPECT_FALSE(arbel()->loadModel(&model, path(QStringLiteral("broken.xml"))));
        // Unlike the cases above, where rows are replaced even when the result is false, a file
        // refused as a whole must leave the old row in place.
        EXPECT_EQ(model.dump(), QStringLiteral("-1/0/0:0=kept;[]"));
    }
    ItemTreeModel model(1);
    EXPECT_FALSE(arbel()->loadModel(&model, path(QStringLiteral("missing.xml"))));
    EXPECT_FALSE(arbel()->loadModel(nullptr, path(QStringLiteral("broken.xml"))));
    EXPECT_FALSE(arbel()->saveModel(nullptr, path(QStringLiteral("null.xml"))));
    // The null model has to be refused before the target is created, or an empty file would be
    // left behind.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("null.xml"))));
}

// The file is written beside the old one and renamed over it: when the disk
// refuses the bytes (here a file-size limit), the old file stays whole.
TEST_F(StorageEngine, AFailedWriteKeepsTheOldFile)
{
    auto model = twoByThreeModel();
    const QString target = path(QStringLiteral("model.xml"));
    ASSERT_TRUE(arbel()->saveModel(model.get(), target));
    const QByteArray before = readFile(target);
    // The longer text makes the new document far larger than the 512 bytes allowed below, so this
    // save cannot fit.
    model->item(1, 1)->setText(QString(4096, QLatin1Char('x')));

    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Going over the file-size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error instead, which is the failure the engine has to
    // handle.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = arbel()->saveModel(model.get(), target);
    // Limit and handler apply to the whole process, so both are put back before any check that may
    // print or end the test.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(target), before);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList(QStringLiteral("model.xml"))) << "no temporary file left";
    // A folder that does not exist makes the save fail; the engine is not expected to create it.
    EXPECT_FALSE(arbel()->saveModel(model.get(), path(QStringLiteral("no/such/folder/model.xml"))));
}

TEST_F(StorageEngine, AnEmptyPathAsksTheUserAndACancelRefuses)
{
    auto model = twoByThreeModel();
    DialogCanceller dialogs;
    EXPECT_FALSE(arbel()->saveModel(model.get(), QString()));
    EXPECT_FALSE(arbel()->loadModel(model.get(), QString()));
    // One dialog for the save and one for the load. A cancel counts as a refusal, so the model
    // must still have its two rows.
    EXPECT_EQ(dialogs.seen(), 2);
    EXPECT_EQ(model->rowCount(), 2);
}
