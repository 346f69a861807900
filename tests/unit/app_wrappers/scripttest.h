#ifndef SCRIPTTEST_H
#define SCRIPTTEST_H

#include <QByteArray>
#include <QDataStream>
#include <QScriptEngine>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "wrappers_environment.h"

// Test output shows texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// A fresh script engine with every registered wrapper and array installed,
// as the script host installs them. After each test the engine is gone and
// every payload and every block of the stack's allocator that the test made
// must be gone with it.
class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The script's value; an uncaught exception fails the test.
    QScriptValue eval(const QString& script);
    // The uncaught exception's text ("RangeError: ..."), empty when the
    // script ran through.
    QString error(const QString& script);
    // The script's value as text; an uncaught exception fails the test.
    QString text(const QString& script) { return eval(script).toString(); }
    bool isTrue(const QString& script) { return eval(script).toBool(); }

    QScriptEngine& engine() { return *m_pEngine; }
    // Forgets the engine early, so that a test can count what is left.
    void dropEngine();

private:
    std::unique_ptr<QScriptEngine> m_pEngine;
    int m_iPayloads = 0;
    long m_lBlocks = 0;
};

// Streams as the client trace keeps them.
inline QDataStream& traceStream(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_4_8);
    return stream;
}

// A value saved into bytes and loaded back into a fresh object.
template <class Value>
bool saveAndLoad(const Value& saved, Value& loaded, QByteArray* bytes = nullptr)
{
    QByteArray buffer;
    {
        QDataStream out(&buffer, QIODevice::WriteOnly);
        traceStream(out);
        if (!saved.save(out))
            return false;
    }
    if (bytes)
        *bytes = buffer;
    QDataStream in(buffer);
    traceStream(in);
    return loaded.load(in, 0) && in.atEnd();
}

#endif // SCRIPTTEST_H
