#include "qvofilelogger.h"
#include "qvooutputmodel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
QStringList texts(const QvoOutputModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data().toString();
    return result;
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
} // namespace

TEST(OutputModel, SeverityColours)
{
    QvoOutputModel model(nullptr);
    QAbstractItemModelTester tester(&model);
    const struct
    {
        int severity;
        QColor colour;
    } cases[] = {
        {QvoOutputWidget::Normal, Qt::black},
        {QvoOutputWidget::Warning, QColor(255, 100, 0, 255)},
        {QvoOutputWidget::Error, Qt::red},
        {7, Qt::black},
    };
    for (const auto& c : cases)
        model.addOutput(QString::number(c.severity), static_cast<QvoOutputWidget::Severity>(c.severity));
    model.flushPending();
    ASSERT_EQ(model.rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(cases[row].severity);
        EXPECT_EQ(model.index(row, 0).data(Qt::ForegroundRole).value<QBrush>().color(), cases[row].colour);
        EXPECT_FALSE(model.index(row, 0).data(Qt::BackgroundRole).isValid());
    }
    EXPECT_EQ(model.columnCount(), 1);
}

TEST(OutputModel, ALoweredMaximumTrimsWithoutNewLines)
{
    QvoOutputModel model(nullptr);
    QAbstractItemModelTester tester(&model);
    for (const char* text : {"a", "b", "c", "d"})
        model.addOutput(text, QvoOutputWidget::Normal);
    model.flushPending();
    model.setMaxEntries(2);
    model.flushPending();
    EXPECT_EQ(texts(model), (QStringList{"c", "d"}));
}

TEST(OutputModel, MoreLinesThanTheMaximumShowTheNewest)
{
    QvoOutputModel model(nullptr);
    model.setMaxEntries(2);
    for (const char* text : {"a", "b", "c", "d", "e"})
        model.addOutput(text, QvoOutputWidget::Normal);
    model.flushPending();
    EXPECT_EQ(texts(model), (QStringList{"d", "e"}));
}

TEST(FileLogger, WritesEveryLineInOrderAlsoThoseTheViewDrops)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("output.txt");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content\n");
    old.close();

    QvoOutputModel model(nullptr);
    model.setMaxEntries(2);
    QvoFileLogger logger(path, &model, nullptr);
    ASSERT_TRUE(logger.isOpen());
    EXPECT_EQ(fileContent(path), QByteArray());

    for (const char* text : {"one", "two", "three"})
        model.addOutput(text, QvoOutputWidget::Normal);
    model.flushPending();
    EXPECT_EQ(fileContent(path), QByteArray("one\ntwo\nthree\n"));

    model.clear();
    model.addOutput("four", QvoOutputWidget::Error);
    model.addOutput("f\xc3\xbcnf", QvoOutputWidget::Warning);
    model.flushPending();
    EXPECT_EQ(texts(model), (QStringList{"four", QString::fromUtf8("f\xc3\xbcnf")}));
    EXPECT_EQ(fileContent(path), QByteArray("one\ntwo\nthree\nfour\nf\xc3\xbcnf\n"));
}

// A file that cannot be opened, or written once open, is named in the
// problem the run reports; the view goes on showing the lines.
TEST(FileLogger, AFileThatCannotBeWrittenIsNamedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing/folder/output.txt");
    const struct
    {
        QString path;
        bool opens;
    } cases[] = {{missing, false}, {QStringLiteral("/dev/full"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (c.opens && !QFile::exists(c.path))
            continue;
        QvoOutputModel model(nullptr);
        QvoFileLogger logger(c.path, &model, nullptr);
        EXPECT_EQ(logger.isOpen(), c.opens);
        model.addOutput("line", QvoOutputWidget::Normal);
        model.flushPending();
        // A device is written by a thread of its own.
        logger.waitUntilWritten();
        EXPECT_FALSE(logger.isOpen());
        EXPECT_TRUE(logger.problem().startsWith(QStringLiteral("Cannot write the Script Output file \"%1\": ").arg(c.path)))
            << logger.problem().toStdString();
        EXPECT_EQ(texts(model), QStringList{"line"});
    }
    EXPECT_FALSE(QFile::exists(missing));
}
