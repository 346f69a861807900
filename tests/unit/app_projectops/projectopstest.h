#ifndef PROJECTOPSTEST_H
#define PROJECTOPSTEST_H

// Shared by the project-operation tests: a small project folder written for
// the test, its project object with the catalogue loaded, lookups of tree
// rows by name, and answers to the naming dialog.

#include "../../gui/window/windowtestsupport.h"
#include "recordingapplication.h"

#include <QByteArray>
#include <QModelIndex>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QAbstractItemModel;
class QDialog;
class QvoWexProject;

// A project folder in a temporary directory:
//   Base (group)           B1: b1.js
//   User Defined (editable) U1 (deletable): t1.js, t2.js   U2 (deletable): none
// In a server project every unit has "initialize.js" and "cleanup.js".
class TestProject
{
public:
    enum Kind
    {
        Server,
        Client
    };
    explicit TestProject(Kind kind = Server);

    bool isValid() const { return m_bValid; }
    QString path(const QString& relative = QString()) const;
    QString mainTree(const QString& relative) const { return path(QStringLiteral("maintree/") + relative); }
    void writeFile(const QString& relative, const QByteArray& data) const;
    QByteArray readFile(const QString& relative) const;
    bool exists(const QString& relative) const;

    // The project with its catalogue loaded; made on first use.
    QvoWexProject& project();
    // The conformance row reached by the names from the top, or an invalid index.
    QModelIndex row(const QStringList& names);
    // The names of a row's children.
    QStringList childNames(const QStringList& names);

private:
    QTemporaryDir m_dir;
    Kind m_kind;
    bool m_bValid = false;
    std::unique_ptr<QvoWexProject> m_pProject;
};

// The row of a tree model reached by the shown names from the top, or an
// invalid index.
QModelIndex findRow(const QAbstractItemModel* model, const QStringList& names);

// Answers the naming dialog: types name into the name field as a user
// would (empty: leaves it), replaces the description when one is given, and
// presses OK. The dialog's result is the answer.
int answerNameDialog(QDialog* dialog, const QString& name, const QString& description = QString());

// The name, description and location fields of the naming dialog.
QStringList nameDialogFields(QDialog* dialog);

#endif // PROJECTOPSTEST_H
