/*
 * Turns the value type an index reports under Qt::UserRole into an EditorSpec, which decides how
 * the value is edited and painted. createEditor builds the widget, setEditorData fills it from the
 * edit text, and setModelData reads it back, asks QvoSettingCheck and either stores the result or
 * emits valueRefused. The spec is looked up anew at each step, so it follows the setting's present
 * type, not the one the editor was built for. Clicks and keys on a check box cell go another way:
 * editorEvent writes the toggled state straight to the model.
 */
#include "qvosettingsdelegate.h"

#include "qvoapplicationinterface.h"
#include "qvoglobals.h"
#include "qvosettingcheck.h"
#include "qvosettingsdetailsproxymodel.h"
#include "qvosettingsnode.h"
#include "qvowexproject.h"
#include "qvowidgetcertificateselect.h"
#include "qvowidgetrelativefile.h"
#include "qvowidgetrelativepath.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSpinBox>

#include <climits>

namespace
{
// createEditor, setEditorData and setModelData switch over these without a default, so a new kind
// needs a branch in each of them; createEditor uses its widget after the switch and must have made
// one by then.
enum class EditorKind
{
    Standard,
    SpinBox,
    CheckBox,
    FontList,
    TraceLevelList,
    NumberList,
    RelativePath,
    RelativeFile,
    CertificateFile
};

enum class Base
{
    None,
    WorkingDirectory,
    ProjectDirectory
};

// The text is the untranslated source string, which tr() turns into the shown one; the value is
// the number that is stored.
struct ListItem
{
    const char* text;
    int value;
};

// The macro only marks the texts for translation. Each of these lists starts with the value 0,
// because text that is no number converts to 0 and has to find an item.
const ListItem s_securityModes[] = {
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Invalid"), 0},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "None"), 1},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Sign"), 2},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "SignAndEncrypt"), 3},
};
// The order is the one shown, not that of the values: "Override" is third but stored as 4. Items
// are therefore looked up by value, not by row.
const ListItem s_pkiTypes[] = {
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Invalid PkiType"), 0},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "None"), 1},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Override"), 4},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "OpenSSL"), 2},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "WIN32"), 3},
};
const ListItem s_securityPolicies[] = {
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "None"), 0},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Basic128Rsa15"), 1},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Basic256"), 2},
    {QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Basic256Sha256"), 3},
};
// Each name is both the stored text and the translation source, so renaming one would leave values
// already stored under the old name without a match.
const char* const s_traceLevels[] = {
    QT_TRANSLATE_NOOP("QvoSettingsDelegate", "All"),     QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Paranoid"),
    QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Data"),    QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Function"),
    QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Info"),    QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Warning"),
    QT_TRANSLATE_NOOP("QvoSettingsDelegate", "Error"),
};

// What the delegate needs to know about one value type. The items pointer refers to one of the
// static arrays above, so a spec can be copied and returned by value freely.
struct EditorSpec
{
    EditorKind kind;
    int minimum;            // spin boxes
    bool infinite;          // spin box showing "Infinite" for 0
    const char* filter;     // file choosers; not translated
    Base base;              // path and file choosers
    const ListItem* items;  // number lists
    int itemCount;
};

// N is deduced from the array, so the count follows the list when items are added: s_pkiTypes
// gives 5.
template <int N>
EditorSpec numberList(const ListItem (&items)[N])
{
    return {EditorKind::NumberList, 0, false, nullptr, Base::None, items, N};
}

EditorSpec file(const char* filter, Base base)
{
    return {EditorKind::RelativeFile, 0, false, filter, base, nullptr, 0};
}

EditorSpec simple(EditorKind kind, Base base = Base::None)
{
    return {kind, 0, false, nullptr, base, nullptr, 0};
}

// The editor of each value type; types outside the list get the standard one.
EditorSpec specFor(int valueType)
{
    using T = QvoSettingsNode;
    switch (valueType)
    {
    case T::ValueType_Int:
        return {EditorKind::SpinBox, -INT_MAX, false, nullptr, Base::None, nullptr, 0};
    case T::ValueType_UInt:
        return {EditorKind::SpinBox, 0, false, nullptr, Base::None, nullptr, 0};
    case T::ValueType_UInt_ZeroInfinite:
        return {EditorKind::SpinBox, 0, true, nullptr, Base::None, nullptr, 0};
    case T::ValueType_Bool:
        return simple(EditorKind::CheckBox);
    case T::ValueType_Font:
        return simple(EditorKind::FontList);
    case T::ValueType_TraceLevel:
        return simple(EditorKind::TraceLevelList);
    case T::ValueType_RelativeAppPath:
        return simple(EditorKind::RelativePath, Base::WorkingDirectory);
    case T::ValueType_RelativeProjectPath:
        return simple(EditorKind::RelativePath, Base::ProjectDirectory);
    case T::ValueType_RelativeAppFileDER:
        return file("DER files (*.der)", Base::WorkingDirectory);
    case T::ValueType_RelativeAppFileCRL:
        return file("CRL files (*.crl)", Base::WorkingDirectory);
    case T::ValueType_RelativeAppFilePEM:
        return file("PEM files (*.pem)", Base::WorkingDirectory);
    case T::ValueType_RelativeProjectFileDER:
        return file("DER files (*.der)", Base::ProjectDirectory);
    case T::ValueType_RelativeProjectFileCRL:
        return file("CRL files (*.crl)", Base::ProjectDirectory);
    case T::ValueType_RelativeProjectFilePEM:
        return file("PEM files (*.pem)", Base::ProjectDirectory);
    case T::ValueType_MessageSecurityMode:
        return numberList(s_securityModes);
    case T::ValueType_PkiType:
        return numberList(s_pkiTypes);
    case T::ValueType_SecurityPolicy:
        return numberList(s_securityPolicies);
    case T::ValueType_CertificateSelector:
        return simple(EditorKind::CertificateFile, Base::ProjectDirectory);
    default:
        return simple(EditorKind::Standard);
    }
}

// The gate for the other functions here: only an index of the details proxy model has its internal
// pointer read as a setting. An invalid index has no model and gives null as well.
QvoSettingsNode* settingOf(const QModelIndex& index)
{
    if (!qobject_cast<const QvoSettingsDetailsProxyModel*>(index.model()))
        return nullptr;
    return static_cast<QvoSettingsNode*>(index.internalPointer());
}

// Call it only after settingOf() has accepted the index, since another model may keep something
// else under Qt::UserRole.
EditorSpec specOf(const QModelIndex& index)
{
    return specFor(index.data(Qt::UserRole).toInt());
}

// The login password never shows in the clear.
bool isSecret(const QModelIndex& index)
{
    const QvoSettingsNode* setting = settingOf(index);
    return setting && index.column() == 1 && setting->key() == g_strKeyLoginPassword;
}

// Worked out when an editor is created, so a chooser keeps the directory of that moment. Without
// an application or a project the project directory is an empty string.
QString baseDirectory(Base base)
{
    switch (base)
    {
    case Base::WorkingDirectory:
        return QDir::currentPath();
    case Base::ProjectDirectory:
    {
        QvoApplicationInterface* application = QvoApplicationInterface::instance();
        QvoWexProject* project = application ? application->project() : nullptr;
        return project ? project->projectDirectory().absolutePath() : QString();
    }
    case Base::None:
        break;
    }
    return QString();
}

// Takes every whole number as typed, also one outside its range, which the
// plain spin box would drop a key of without a word ("-5" becoming 5): the
// setting's check then refuses it with the reason.
class QvoSettingSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

    QValidator::State validate(QString& text, int& position) const override
    {
        // The box's own verdict stands unless it rejects a whole number: in a box starting at 0,
        // "-5" becomes Intermediate and can be typed, while "5x" stays Invalid.
        const QValidator::State state = QSpinBox::validate(text, position);
        static const QRegularExpression wholeNumber(QStringLiteral("^\\s*-?\\d*\\s*$"));
        if (state == QValidator::Invalid && wholeNumber.match(text).hasMatch())
            return QValidator::Intermediate;
        return state;
    }
    // The text typed, when it is no value of the box; else empty.
    QString refusedText() const
    {
        // validate() takes its text by non-const reference, hence the copy. Blank text is not
        // acceptable either, but trims to an empty string and so does not count as refused.
        QString typed = lineEdit()->text();
        int position = 0;
        return validate(typed, position) == QValidator::Acceptable ? QString() : typed.trimmed();
    }
};

// A value without item keeps the current one.
void selectItem(QComboBox* combo, int position)
{
    // findText() and findData() return -1 when nothing matches, and setCurrentIndex(-1) would
    // leave the combo box with no item chosen.
    if (position >= 0)
        combo->setCurrentIndex(position);
}

// The chooser of the kind, when the editor is one; null otherwise, so that an
// editor left open after the setting's type changed is neither read nor written.
QvoWidgetPathChooser* chooserOf(QWidget* editor, EditorKind kind)
{
    switch (kind)
    {
    case EditorKind::RelativePath:
        return qobject_cast<QvoWidgetRelativePath*>(editor);
    case EditorKind::RelativeFile:
        return qobject_cast<QvoWidgetRelativeFile*>(editor);
    case EditorKind::CertificateFile:
        return qobject_cast<QvoWidgetCertificateSelect*>(editor);
    default:
        return nullptr;
    }
}
} // namespace

QvoSettingsDelegate::QvoSettingsDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QWidget* QvoSettingsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    if (!settingOf(index))
        return nullptr;
    const EditorSpec spec = specOf(index);
    QWidget* editor = nullptr;
    switch (spec.kind)
    {
    case EditorKind::Standard:
    {
        QWidget* standard = QStyledItemDelegate::createEditor(parent, option, index);
        // Only the echo is masked: the editor is still filled from the edit text, so committing it
        // gives back the password itself and not the dots that shownText() paints.
        if (auto* line = qobject_cast<QLineEdit*>(standard); line && isSecret(index))
            line->setEchoMode(QLineEdit::Password);
        return standard;
    }
    case EditorKind::SpinBox:
    {
        auto* spin = new QvoSettingSpinBox(parent);
        // A QSpinBox holds an int, so the unsigned types end at 2147483647 too.
        spin->setRange(spec.minimum, INT_MAX);
        // Qt shows this text in place of the minimum, which is 0 for the type that sets the flag.
        if (spec.infinite)
            spin->setSpecialValueText(tr("Infinite"));
        editor = spin;
        break;
    }
    case EditorKind::CheckBox:
        editor = new QCheckBox(parent);
        // The background filled in below then has the colour of an entry field instead of that of
        // a window.
        editor->setBackgroundRole(QPalette::Base);
        break;
    case EditorKind::FontList:
    {
        auto* combo = new QComboBox(parent);
        combo->addItems(QFontDatabase().families());
        editor = combo;
        break;
    }
    case EditorKind::TraceLevelList:
    {
        // Stored by the level's own name, whatever the language shown.
        auto* combo = new QComboBox(parent);
        for (const char* level : s_traceLevels)
            combo->addItem(tr(level), QString::fromLatin1(level));
        editor = combo;
        break;
    }
    case EditorKind::NumberList:
    {
        auto* combo = new QComboBox(parent);
        // The number travels as item data beside the translated text; setEditorData and
        // setModelData use only the data, so neither language nor order affects what is stored.
        for (int i = 0; i < spec.itemCount; ++i)
            combo->addItem(tr(spec.items[i].text), spec.items[i].value);
        editor = combo;
        break;
    }
    case EditorKind::RelativePath:
    case EditorKind::RelativeFile:
    case EditorKind::CertificateFile:
    {
        const QString base = baseDirectory(spec.base);
        QvoWidgetPathChooser* chooser = nullptr;
        if (spec.kind == EditorKind::RelativePath)
            chooser = new QvoWidgetRelativePath(base, parent);
        else if (spec.kind == EditorKind::RelativeFile)
            chooser = new QvoWidgetRelativeFile(QString::fromLatin1(spec.filter), base, parent);
        else
            chooser = new QvoWidgetCertificateSelect(base, parent);
        // A chooser reports by itself when its value is done. This is what commits a path picked
        // in a file dialog, because eventFilter() ignores the focus lost to that dialog.
        connect(chooser, &QvoWidgetPathChooser::editingFinished, this, &QvoSettingsDelegate::sltEditingFinished);
        editor = chooser;
        break;
    }
    }
    // Drawn over its cell while it is edited: it must hide the painted text.
    editor->setAutoFillBackground(true);
    return editor;
}

void QvoSettingsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (!settingOf(index))
        return;
    const EditorSpec spec = specOf(index);
    const QString text = index.data(Qt::EditRole).toString();
    auto* combo = qobject_cast<QComboBox*>(editor);
    switch (spec.kind)
    {
    case EditorKind::Standard:
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    case EditorKind::SpinBox:
        if (auto* spin = qobject_cast<QSpinBox*>(editor))
        {
            // Text that is no int leaves the box as it was created. A number outside the range is
            // clamped by setValue(): "-5" in a box starting at 0 shows as 0.
            bool ok = false;
            const int value = text.toInt(&ok);
            if (ok)
                spin->setValue(value);
        }
        return;
    case EditorKind::CheckBox:
        // The stored text is the number of a Qt::CheckState, 0 for unchecked and 2 for checked,
        // the same form that setModelData and editorEvent write.
        if (auto* box = qobject_cast<QCheckBox*>(editor))
            box->setCheckState(static_cast<Qt::CheckState>(text.toInt()));
        return;
    case EditorKind::FontList:
        if (combo)
            selectItem(combo, combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        return;
    case EditorKind::TraceLevelList:
        if (combo)
            selectItem(combo, combo->findData(text));
        return;
    case EditorKind::NumberList:
        // Text that is no number counts as 0, the first item of each list.
        if (combo)
            selectItem(combo, combo->findData(text.toInt()));
        return;
    case EditorKind::RelativePath:
    case EditorKind::RelativeFile:
    case EditorKind::CertificateFile:
        if (QvoWidgetPathChooser* chooser = chooserOf(editor, spec.kind))
            chooser->setText(text);
        return;
    }
}

void QvoSettingsDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!settingOf(index))
        return;
    const EditorSpec spec = specOf(index);
    auto* combo = qobject_cast<QComboBox*>(editor);
    // Stays invalid when a branch does not find the editor it expects, and the method then ends
    // without checking or storing anything.
    QVariant value;
    switch (spec.kind)
    {
    case EditorKind::Standard:
    {
        // What the standard delegate would store: the editor's user property.
        const QMetaProperty property = editor->metaObject()->userProperty();
        if (property.isValid())
            value = property.read(editor);
        break;
    }
    case EditorKind::SpinBox:
        // QvoSettingSpinBox has no Q_OBJECT macro, so qobject_cast could not tell it from a plain
        // QSpinBox.
        if (auto* spin = dynamic_cast<QvoSettingSpinBox*>(editor))
        {
            // Read before the box puts its last value back over the text.
            const QString refused = spin->refusedText();
            if (!refused.isEmpty())
            {
                // Handed on as text, since the box cannot hold it as a number. With "-5" in an
                // unsigned setting named "Timeout", the check below reads -5 and answers that a
                // time-out cannot be negative.
                value = refused;
                break;
            }
            // Makes value() agree with the typed text; blank text is replaced by the box's last
            // value here.
            spin->interpretText();
            value = spin->value();
        }
        break;
    case EditorKind::CheckBox:
        if (auto* box = qobject_cast<QCheckBox*>(editor))
            value = static_cast<int>(box->checkState());
        break;
    case EditorKind::FontList:
        if (combo)
            value = combo->currentText();
        break;
    case EditorKind::TraceLevelList:
        // The data holds the untranslated level name, where currentText() would store the word of
        // the language shown.
        if (combo)
            value = combo->currentData().toString();
        break;
    case EditorKind::NumberList:
        if (combo)
            value = combo->currentData().toInt();
        break;
    case EditorKind::RelativePath:
    case EditorKind::RelativeFile:
    case EditorKind::CertificateFile:
        if (QvoWidgetPathChooser* chooser = chooserOf(editor, spec.kind))
            value = chooser->getText();
        break;
    }
    if (!value.isValid())
        return;
    // A value of the wrong kind is not stored; the dialog says why.
    const QvoSettingsNode* setting = settingOf(index);
    // The check judges the text form whatever the editor delivered, so a spin box value of 5000 is
    // tested as "5000".
    const QString refusal =
        QvoSettingCheck::refusal(setting->key(), index.data(Qt::UserRole).toInt(), value.toString());
    if (!refusal.isEmpty())
    {
        // setModelData is const in Qt's interface while the signal is not, hence the cast. The
        // settings dialog's slot runs within this emit and sets the flag that its
        // commitOpenEditor() reads as soon as commitData returns.
        emit const_cast<QvoSettingsDelegate*>(this)->valueRefused(refusal);
        return;
    }
    model->setData(index, value, Qt::EditRole);
}

void QvoSettingsDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    // The editor takes the whole cell, where the standard delegate would give it only the
    // rectangle of the item's text.
    editor->setGeometry(option.rect);
}

QString QvoSettingsDelegate::shownText(const QModelIndex& index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!settingOf(index) || index.column() != 1)
        return text;
    // Always eight dots, so the cell does not tell the password's length; an empty password stays
    // empty and can be seen to be unset.
    if (isSecret(index))
        return text.isEmpty() ? text : QString(8, QChar(0x25CF));
    const EditorSpec spec = specOf(index);
    switch (spec.kind)
    {
    case EditorKind::SpinBox:
        // Only the text "0" counts, apart from spaces around it: "00" is shown as it is stored.
        return spec.infinite && text.trimmed() == QLatin1String("0") ? tr("Infinite") : text;
    case EditorKind::CheckBox:
        // The cell shows its state through the indicator that initStyleOption() adds, so it has no
        // text.
        return QString();
    case EditorKind::TraceLevelList:
        for (const char* level : s_traceLevels)
        {
            if (text == QLatin1String(level))
                return tr(level);
        }
        return text;
    case EditorKind::NumberList:
    {
        // As the editor shows it: text that is no number is the first item.
        const int value = text.toInt();
        // For s_pkiTypes "4" gives "Override" and "abc" counts as 0, giving "Invalid PkiType"; "9"
        // matches no item and is shown as it is.
        for (int i = 0; i < spec.itemCount; ++i)
        {
            if (spec.items[i].value == value)
                return tr(spec.items[i].text);
        }
        return text;
    }
    default:
        return text;
    }
}

void QvoSettingsDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // Comes first because it fills in the whole option, including the raw display text that the
    // next line replaces.
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = shownText(index);
    if (settingOf(index) && index.column() == 1 && specOf(index).kind == EditorKind::CheckBox)
    {
        // The standard delegate draws an indicator only for a model that supplies
        // Qt::CheckStateRole; here it is derived from the edit text instead.
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        option->checkState = static_cast<Qt::CheckState>(index.data(Qt::EditRole).toString().toInt());
    }
}

bool QvoSettingsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    // A cell that is no check box, or that the model does not let the user edit, keeps the
    // standard handling.
    if (!settingOf(index) || index.column() != 1 || specOf(index).kind != EditorKind::CheckBox
        || !(model->flags(index) & Qt::ItemIsEditable))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease)
    {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The whole cell is the target, not just the indicator. Toggling on release means that a
        // press dragged out of the cell changes nothing.
        toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->pos());
    }
    else if (event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    else if (event->type() == QEvent::MouseButtonDblClick)
    {
        // Two clicks toggle twice; the double click opens no editor.
        return true;
    }
    // False tells the view that the event is not used up, so it goes on with its own handling,
    // such as selecting the cell on a mouse press.
    if (!toggle)
        return false;
    // Every state but 0 counts as checked: "2" becomes 0 and "0" becomes 2.
    const bool checked = index.data(Qt::EditRole).toString().toInt() != Qt::Unchecked;
    // Written without an editor, so setModelData and its check are not involved.
    return model->setData(index, static_cast<int>(checked ? Qt::Unchecked : Qt::Checked), Qt::EditRole);
}

bool QvoSettingsDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Losing the focus to a dialog the editor opened (a file chooser) is
    // no end of the edit: the editor writes its value when the dialog is done.
    if (event->type() == QEvent::FocusOut)
    {
        auto* editor = qobject_cast<QWidget*>(object);
        QWidget* modal = QApplication::activeModalWidget();
        // The settings dialog may be modal itself and is then the active modal widget. Comparing
        // with the editor's own window keeps an ordinary loss of focus inside that dialog
        // committing the value as usual. Returning false still delivers the event to the editor
        // and skips only the standard commit and close.
        if (editor && modal && modal != editor->window())
            return false;
    }
    // Enter and Tab let a spin box put its last value back over a number it
    // cannot hold before the commit: the typed text is committed first, so
    // that it is refused with the reason instead of vanishing.
    if (event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* spin = dynamic_cast<QvoSettingSpinBox*>(object);
        if (spin && !spin->refusedText().isEmpty()
            && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab))
        {
            // The order matters: the commit makes the view call setModelData while the typed text
            // is still in the box, and only then is the editor closed. NoHint keeps Tab from
            // opening the next cell's editor.
            emit commitData(spin);
            emit closeEditor(spin, QAbstractItemDelegate::NoHint);
            // The key is used up here; passed on, it would reach the spin box and the standard
            // filter as well.
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void QvoSettingsDelegate::sltEditingFinished()
{
    // One slot serves all choosers, so the editor to commit is the signal's sender. Called
    // directly instead of through a signal, it finds no sender and does nothing.
    if (auto* editor = qobject_cast<QWidget*>(sender()))
        emit commitData(editor);
}
