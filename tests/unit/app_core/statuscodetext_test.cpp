/*
 * Tests how a numeric status code becomes display text. The name table is filled and checked by
 * itself first: its keys use the upper 16 bits and keep the lower 16 clear. Whole codes then go
 * through statusCodeText, so 0x80AB0001 still finds its name but prints all its digits.
 */
#include "qvostatuscodetext.h"

#include <gtest/gtest.h>

TEST(StatusCodeText, NameTableHoldsStandardAndStackCodes)
{
    QMap<unsigned int, QString> names;
    fillMapWithErrorMessages(names);
    EXPECT_EQ(names.size(), 227);
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        EXPECT_EQ(it.key() & 0xFFFFu, 0u) << it.value().toStdString();
    EXPECT_EQ(names.value(0x80520000u), QStringLiteral("BadSempahoreFileMissing"));
    EXPECT_EQ(names.value(0x80DB0000u), QStringLiteral("BadTooManyMonitoredItems"));
    EXPECT_EQ(names.value(0x002D0000u), QStringLiteral("GoodSubscriptionTransferred"));
}

TEST(StatusCodeText, TextsAsPeopleReadThem)
{
    // Bit 0x400 turns the limit text on: 0x680 is 0x400 + 0x200 for High + 0x80 for Overflow.
    // Without 0x400, or with an unknown name, the low bits show in the hex number alone.
    const struct
    {
        unsigned int code;
        const char* text;
    } cases[] = {
        {0x800A0000u, "BadTimeout (0x800a0000)"},
        {0x00000000u, "Good (0x00000000)"},
        {0x80AB0001u, "BadInvalidArgument (0x80ab0001)"},
        {0x00000400u, "Good (0x00000400) - Limit None"},
        {0x40920500u, "UncertainInitialValue (0x40920500) - Limit Low"},
        {0x00000680u, "Good (0x00000680) - Limit High - Overflow"},
        {0x00000780u, "Good (0x00000780) - Limit Constant - Overflow"},
        {0x00000800u, "Good (0x00000800)"},
        {0x00000080u, "Good (0x00000080)"},
        {0x12345678u, "Unknown Error Code 0x12345678"},
        {0x12340480u, "Unknown Error Code 0x12340480"},
        {0x810A0000u, "BadFileExists (0x810a0000)"},
        {0x80520000u, "BadSempahoreFileMissing (0x80520000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusCodeText(c.code).toStdString(), c.text);
}
