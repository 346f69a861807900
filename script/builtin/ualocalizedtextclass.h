/*
 * Gives scripts a localized text as two string properties that forward to the payload behind d.
 * The handle declares no strings of its own, so a write through one handle shows in others on the
 * same payload.
 */
#ifndef UALOCALIZEDTEXTCLASS_H
#define UALOCALIZEDTEXTCLASS_H

#include "ualocalizedtextprivate.h"
#include "uawrapper.h"

// The script value "UaLocalizedText"; also a value meta-type for native code.
class UaLocalizedTextClass : public UaWrapper<UaLocalizedTextClass, UaLocalizedTextPrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(QString Locale READ getLocale WRITE setLocale)
    Q_PROPERTY(QString Text READ getText WRITE setText)

public:
    using UaWrapper::UaWrapper;
    // The meta-type declared below needs this public default constructor, besides copying, to hold
    // handles by value.
    UaLocalizedTextClass() = default;

    QString getLocale() const { return d->locale(); }
    void setLocale(const QString& locale) { d->setLocale(locale); }
    QString getText() const { return d->text(); }
    void setText(const QString& text) { d->setText(text); }

    static void registerObjectType(QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    UaLocalizedTextClass* clone() const { return new UaLocalizedTextClass(*this); }
    // Null gives false before anything is dereferenced.
    bool equals(const UaLocalizedTextClass* pOther) const { return pOther && *this == *pOther; }
};

UA_DECLARE_WRAPPER_METATYPES(UaLocalizedTextClass, UaLocalizedTextPrivate)
Q_DECLARE_METATYPE(UaLocalizedTextClass)

#endif // UALOCALIZEDTEXTCLASS_H
