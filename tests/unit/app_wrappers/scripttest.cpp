/*
 * Runs scripts in an engine built anew for each test and, once that engine is gone, compares the
 * counts of live payloads and stack blocks with those taken before it was built.
 */
#include "scripttest.h"

#include "uascriptregistry.h"
#include "uasharedpayload.h"

void ScriptTest::SetUp()
{
    // The baselines precede the engine, so whatever its setup allocates must also be gone at the
    // end.
    m_iPayloads = UaSharedPayload::liveCount();
    m_lBlocks = liveStackBlocks();
    m_pEngine = std::make_unique<QScriptEngine>();
    for (const UaScriptClassEntry& entry : uaScriptClasses())
        entry.registerObjectType(m_pEngine.get());
    for (const UaArrayScriptClassEntry& entry : uaArrayScriptClasses())
        entry.createScriptClass(m_pEngine.get());
}

void ScriptTest::TearDown()
{
    // A test that stopped early may still have allocation failures switched on.
    allowAllocations();
    dropEngine();
    EXPECT_EQ(UaSharedPayload::liveCount(), m_iPayloads) << "payloads left behind";
    EXPECT_EQ(liveStackBlocks(), m_lBlocks) << "blocks of the stack's allocator left behind";
}

void ScriptTest::dropEngine()
{
    // A test may have dropped the engine already; TearDown comes here again.
    if (!m_pEngine)
        return;
    m_pEngine->collectGarbage();
    m_pEngine.reset();
}

QScriptValue ScriptTest::eval(const QString& script)
{
    const QScriptValue result = m_pEngine->evaluate(script);
    if (m_pEngine->hasUncaughtException())
    {
        ADD_FAILURE() << "uncaught exception in \"" << script.toStdString()
                      << "\": " << result.toString().toStdString();
        m_pEngine->clearExceptions();
    }
    return result;
}

QString ScriptTest::error(const QString& script)
{
    const QScriptValue result = m_pEngine->evaluate(script);
    if (!m_pEngine->hasUncaughtException())
        return QString();
    m_pEngine->clearExceptions();
    return result.toString();
}
