// The secure channel record: lifetimes, tokens and their key sets across
// renewals, the state mutex the security sets hold, sequence numbers sent
// and the check of those received.
#include "secconv_fixture.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"


namespace {

using ChannelTest = SecConvTest;

// Lifetimes are in milliseconds and are clamped to 600000 and 3600000. The rows sit on both limits
// and one step to either side: 599999 is raised, 3600001 is lowered, and 1800000 passes unchanged.
// A request of 0 gets the minimum, not an unlimited lifetime.
TEST(ChannelLifetime, RevisedIntoTenMinutesToOneHour)
{
    struct Case
    {
        OpcUa_UInt32 requested;
        OpcUa_UInt32 revised;
    };
    const Case cases[] = {{0, 600000},       {599999, 600000},  {600000, 600000},         {1800000, 1800000},
                          {3600000, 3600000}, {3600001, 3600000}, {0xFFFFFFFFu, 3600000}};
    for (const Case& c : cases)
    {
        // 1 is not the expected result of any row, so an output left unwritten shows up.
        OpcUa_UInt32 revised = 1;
        EXPECT_EQ(OpcUa_TcpSecureChannel_ReviseLifetime(c.requested, &revised), OpcUa_Good);
        EXPECT_EQ(revised, c.revised) << "requested " << c.requested;
    }
    EXPECT_EQ(OpcUa_TcpSecureChannel_ReviseLifetime(1, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(ChannelTest, NewChannelIsCreatedWithNoneAndCountsSequenceNumbersFrom51)
{
    OpcUa_SecureChannel* pChannel = nullptr;
    ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&pChannel), OpcUa_Good);
    // Id 0 means that no id has been assigned yet; Open supplies the real one.
    EXPECT_EQ(pChannel->SecureChannelId, 0u);
    EXPECT_EQ(pChannel->State, OpcUa_SecureChannelState_Created);
    EXPECT_EQ(pChannel->SecurityMode, OpcUa_SecureChannel_SecurityMode_None);
    EXPECT_EQ(pChannel->NextTokenId, 1u);
    EXPECT_FALSE(OpcUa_SecureChannel_IsOpen(pChannel));
    // Each call hands out a number and moves on, so two calls in a row give 51 and 52. The reading
    // has a side effect: an extra call would leave a gap in the numbers sent.
    EXPECT_EQ(pChannel->GetSequenceNumber(pChannel), 51u);
    EXPECT_EQ(pChannel->GetSequenceNumber(pChannel), 52u);
    EXPECT_EQ(OpcUa_TcpSecureChannel_GetSequenceNumber(nullptr), 0u);

    // A token slot without keys answers no token id, not even the 0 it holds.
    EXPECT_EQ(pChannel->GetSecuritySet(pChannel, 0, nullptr, nullptr, nullptr), OpcUa_BadSecureChannelTokenUnknown);
    // Delete sets the caller's pointer to null, which is why the second call below has nothing to
    // do and still reports success.
    EXPECT_EQ(OpcUa_TcpSecureChannel_Delete(&pChannel), OpcUa_Good);
    EXPECT_EQ(pChannel, nullptr);
    EXPECT_EQ(OpcUa_TcpSecureChannel_Delete(&pChannel), OpcUa_Good);
}

TEST_F(ChannelTest, TokensAreNumberedFromOneWithRevisedLifetimes)
{
    OpcUa_SecureChannel* pChannel = nullptr;
    ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&pChannel), OpcUa_Good);
    // GenerateSecurityToken takes the channel id from the record, so it has to be set before the
    // token is made.
    pChannel->SecureChannelId = 44;
    OpcUa_ChannelSecurityToken* pFirst = nullptr;
    ASSERT_EQ(OpcUa_SecureChannel_GenerateSecurityToken(pChannel, 0, &pFirst), OpcUa_Good);
    EXPECT_EQ(pFirst->ChannelId, 44u);
    EXPECT_EQ(pFirst->TokenId, 1u);
    EXPECT_EQ(pFirst->RevisedLifetime, 600000u);
    // The upper half of the timestamp is non-zero for any present-day date. Zero would mean that
    // the creation time was not filled in.
    EXPECT_NE(pFirst->CreatedAt.dwHighDateTime, 0u);

    // A renewal names the channel of the token it renews.
    pChannel->SecureChannelId = 45;
    OpcUa_ChannelSecurityToken* pSecond = nullptr;
    ASSERT_EQ(OpcUa_SecureChannel_RenewSecurityToken(pChannel, pFirst, 4000000, &pSecond), OpcUa_Good);
    EXPECT_EQ(pSecond->ChannelId, 44u);
    // The number comes from the channel's own counter, not from the token being renewed: the first
    // token took 1, so this one gets 2. The requested 4000000 ms is lowered to the one hour limit.
    EXPECT_EQ(pSecond->TokenId, 2u);
    EXPECT_EQ(pSecond->RevisedLifetime, 3600000u);
    // Both tokens belong to the caller, who releases them apart from the channel: one here through
    // its type description, the other below as plain memory.
    OpcUa_EncodeableObject_Delete(&OpcUa_ChannelSecurityToken_EncodeableType, reinterpret_cast<OpcUa_Void**>(&pSecond));
    OpcUa_Memory_Free(pFirst);

    EXPECT_EQ(OpcUa_SecureChannel_GenerateSecurityToken(pChannel, 0, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureChannel_GenerateSecurityToken(nullptr, 0, &pFirst), OpcUa_BadInvalidArgument);
    OpcUa_TcpSecureChannel_Delete(&pChannel);
}

TEST_F(ChannelTest, SentSequenceNumbersWrapAfterTheLargestValue)
{
    OpcUa_SecureChannel* pChannel = nullptr;
    ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&pChannel), OpcUa_Good);
    // The field holds the last number given out. From 0xFFFFFFFE the next is 0xFFFFFFFF, and
    // adding one more wraps the 32-bit value to 0.
    pChannel->SequenceNumber = 0xFFFFFFFEu;
    EXPECT_EQ(pChannel->GetSequenceNumber(pChannel), 0xFFFFFFFFu);
    EXPECT_EQ(pChannel->GetSequenceNumber(pChannel), 0u);
    OpcUa_TcpSecureChannel_Delete(&pChannel);
}

TEST_F(ChannelTest, OpenInstallsTheTokenAndCopiesCertificates)
{
    OpcUa_SecureChannel* pChannel = nullptr;
    ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&pChannel), OpcUa_Good);
    // Just the address of this int is used. The channel takes the connection as an opaque pointer,
    // so a local variable is enough.
    int connection = 0;
    Bytes own = patternBytes(40);
    OpcUa_ByteString ownCertificate = byteStringOver(own);
    // Length 0 with a non-null pointer: the length alone must decide that there is no certificate
    // to copy.
    OpcUa_ByteString emptyCertificate = {0, own.data()};
    OpcUa_CryptoProvider* pProvider = newProvider(OpcUa_SecurityPolicy_None);
    OpcUa_SecurityKeyset* pClient = nullptr;
    OpcUa_SecurityKeyset* pServer = nullptr;
    Bytes nonce(32, 1);
    ASSERT_EQ(OpcUa_SecureChannel_DeriveKeys(1, pProvider, byteStringOver(nonce), byteStringOver(nonce), &pClient,
                                             &pServer),
              OpcUa_Good);

    // Refused for its null connection. The next call passes the same key sets and provider, so a
    // refused Open must neither release nor keep them.
    EXPECT_EQ(OpcUa_SecureChannel_Open(pChannel, nullptr, 9, 1, OpcUa_DateTime_UtcNow(), 600000, 1, nullptr, nullptr,
                                       pServer, pClient, pProvider),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureChannel_Open(pChannel, &connection, 9, 1, OpcUa_DateTime_UtcNow(), 3600000, 3,
                                       &emptyCertificate, &ownCertificate, pServer, pClient, pProvider),
              OpcUa_Good);
    EXPECT_TRUE(OpcUa_SecureChannel_IsOpen(pChannel));
    EXPECT_EQ(pChannel->SecureChannelId, 9u);
    EXPECT_EQ(pChannel->SecurityMode, 3u);
    // A tick stands for 10000 ms, so 3600000 ms make 360 ticks. The grace period is a quarter of
    // that, 90 ticks.
    EXPECT_EQ(pChannel->LifetimeTicks, 360u);
    EXPECT_EQ(pChannel->GraceTicks, 90u);
    EXPECT_EQ(pChannel->PeerCertificate.Data, nullptr) << "a certificate of length 0 is stored as null";
    ASSERT_EQ(pChannel->OwnCertificate.Length, 40);
    // A different address with the same bytes below: the channel made its own copy and does not
    // depend on the caller's buffer.
    EXPECT_NE(pChannel->OwnCertificate.Data, own.data());
    EXPECT_EQ(Bytes(pChannel->OwnCertificate.Data, pChannel->OwnCertificate.Data + 40), own);

    EXPECT_EQ(OpcUa_SecureChannel_Close(pChannel), OpcUa_Good);
    EXPECT_FALSE(OpcUa_SecureChannel_IsOpen(pChannel));
    EXPECT_EQ(OpcUa_SecureChannel_Close(nullptr), OpcUa_BadInvalidArgument);
    OpcUa_TcpSecureChannel_Delete(&pChannel);
}

TEST_F(ChannelTest, ReceivedTokensAreTheCurrentAndThePreviousOne)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
    OpcUa_SecureChannel* pChannel = pair.server;
    // Remembered before the renewal, which moves these keys from the current slot to the previous
    // one.
    OpcUa_SecurityKeyset* pFirstKeys = pChannel->CurrentReceivingKeyset;

    pair.renew(2);
    OpcUa_SecurityKeyset* pReceiving = nullptr;
    ASSERT_EQ(pChannel->GetSecuritySet(pChannel, 1, &pReceiving, nullptr, nullptr), OpcUa_Good);
    // Token 1 still finds its old keys, so chunks secured before the renewal can be read after it.
    EXPECT_EQ(pReceiving, pFirstKeys);
    // A successful GetSecuritySet keeps StateMutex locked so that a renewal cannot swap the keys
    // while they are in use. Every success therefore needs a matching release, or the next user of
    // the mutex is blocked.
    pChannel->ReleaseSecuritySet(pChannel, 1);
    ASSERT_EQ(pChannel->GetSecuritySet(pChannel, 2, &pReceiving, nullptr, nullptr), OpcUa_Good);
    EXPECT_EQ(pReceiving, pChannel->CurrentReceivingKeyset);
    pChannel->ReleaseSecuritySet(pChannel, 2);

    pair.renew(3);
    // There are two slots. Installing token 3 moves token 2 to the previous one and pushes token 1
    // out, so its id is now unknown.
    EXPECT_EQ(pChannel->GetSecuritySet(pChannel, 1, &pReceiving, nullptr, nullptr), OpcUa_BadSecureChannelTokenUnknown);
    // The lookup before this failed, so no release follows it. It must have given the mutex back
    // by itself.
    EXPECT_TRUE(mutexIsFree(pChannel->StateMutex));
    ASSERT_EQ(pChannel->GetSecuritySet(pChannel, 2, &pReceiving, nullptr, nullptr), OpcUa_Good);
    pChannel->ReleaseSecuritySet(pChannel, 2);
    EXPECT_TRUE(mutexIsFree(pChannel->StateMutex));
    EXPECT_EQ(pChannel->PreviousToken.TokenId, 2u);
    EXPECT_EQ(pChannel->CurrentToken.TokenId, 3u);
}

TEST_F(ChannelTest, OutgoingChunksKeepThePreviousTokenUntilTheNewOneIsActive)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic256, OpcUa_SecureChannel_SecurityMode_Sign);
    OpcUa_SecureChannel* pChannel = pair.client;
    OpcUa_SecurityKeyset* pFirstSending = pChannel->CurrentSendingKeyset;

    // The false leaves the new token installed but not active: receiving keys are in place while
    // sending stays with the old ones.
    pair.renew(2, false);
    EXPECT_TRUE(OpcUa_SecureChannel_IsOpen(pChannel));
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_SecurityKeyset* pSending = nullptr;
    // Also returns the token id, which the caller needs for the matching release. For sending, the
    // current set is token 1 until the flag below is set.
    ASSERT_EQ(pChannel->GetCurrentSecuritySet(pChannel, &uTokenId, nullptr, &pSending, nullptr), OpcUa_Good);
    EXPECT_EQ(uTokenId, 1u);
    EXPECT_EQ(pSending, pFirstSending);
    pChannel->ReleaseSecuritySet(pChannel, uTokenId);

    // Switching the flag is all it takes to move sending to token 2. The key sets were installed
    // by the renewal and are not touched here.
    pChannel->CurrentTokenActive = OpcUa_True;
    ASSERT_EQ(pChannel->GetCurrentSecuritySet(pChannel, &uTokenId, nullptr, &pSending, nullptr), OpcUa_Good);
    EXPECT_EQ(uTokenId, 2u);
    EXPECT_EQ(pSending, pChannel->CurrentSendingKeyset);
    pChannel->ReleaseSecuritySet(pChannel, uTokenId);
    EXPECT_TRUE(mutexIsFree(pChannel->StateMutex));
}

TEST_F(ChannelTest, RenewalsMayKeepOneProviderObject)
{
    // Run under the sanitizers: the provider must be deleted once, and at
    // all, however often it was installed.
    OpcUa_SecureChannel* pChannel = nullptr;
    ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&pChannel), OpcUa_Good);
    OpcUa_CryptoProvider* pProvider = newProvider(OpcUa_SecurityPolicy_Basic128Rsa15);
    int connection = 0;
    Bytes nonce(16, 3);
    // Token 1 opens the channel and 2 to 4 renew it. From the third on, a renewal drops the oldest
    // slot while the other slot still uses the same provider, so dropping a slot must not delete
    // it.
    for (OpcUa_UInt32 uTokenId = 1; uTokenId <= 4; uTokenId++)
    {
        OpcUa_SecurityKeyset* pClient = nullptr;
        OpcUa_SecurityKeyset* pServer = nullptr;
        // Key sets are derived anew in each round and handed to the channel. The provider is the
        // one object the slots have in common.
        ASSERT_EQ(OpcUa_SecureChannel_DeriveKeys(3, pProvider, byteStringOver(nonce), byteStringOver(nonce), &pClient,
                                                 &pServer),
                  OpcUa_Good);
        // Open and Renew take the same parameters, so one call serves both.
        auto pfnInstall = uTokenId == 1 ? OpcUa_SecureChannel_Open : OpcUa_SecureChannel_Renew;
        ASSERT_EQ(pfnInstall(pChannel, &connection, 5, uTokenId, OpcUa_DateTime_UtcNow(), 600000, 3, nullptr, nullptr,
                             pServer, pClient, pProvider),
                  OpcUa_Good);
        EXPECT_EQ(pChannel->CurrentCryptoProvider, pProvider);
        EXPECT_NE(pProvider->SymmetricEncrypt, nullptr) << "the shared provider is still whole";
    }
    EXPECT_EQ(OpcUa_TcpSecureChannel_Delete(&pChannel), OpcUa_Good);
}

TEST_F(ChannelTest, DispatchersRefuseMissingRecords)
{
    OpcUa_SecureChannel* pChannel = nullptr;
    ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&pChannel), OpcUa_Good);
    // The address of a local dressed up as a stream. The channel stores the pointer and gives it
    // back, and must not look behind it.
    OpcUa_Stream* pStream = reinterpret_cast<OpcUa_Stream*>(&pChannel);
    OpcUa_Stream* pRead = nullptr;
    EXPECT_EQ(OpcUa_SecureChannel_SetPendingInputStream(pChannel, pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_SecureChannel_GetPendingInputStream(pChannel, &pRead), OpcUa_Good);
    EXPECT_EQ(pRead, pStream);
    // Taken out again before the record is deleted, so that it does not go down holding a pointer
    // to something that is no stream.
    EXPECT_EQ(OpcUa_SecureChannel_SetPendingInputStream(pChannel, nullptr), OpcUa_Good);
    EXPECT_EQ(OpcUa_SecureChannel_SetPendingInputStream(nullptr, pStream), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureChannel_GetPendingInputStream(nullptr, &pRead), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureChannel_RenewSecurityToken(pChannel, nullptr, 0, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_FALSE(OpcUa_SecureChannel_IsOpen(nullptr));

    // Set aside while the missing handle is tested. It has to be back before Delete, which could
    // not release it otherwise.
    OpcUa_Handle handle = pChannel->Handle;
    pChannel->Handle = nullptr;
    EXPECT_EQ(OpcUa_TcpSecureChannel_Clear(pChannel), OpcUa_BadInvalidArgument);
    pChannel->Handle = handle;
    OpcUa_TcpSecureChannel_Delete(&pChannel);
}

// A number must be one higher than the last. The exception is the wrap: once the last number has
// reached 4294966272, which is 2^32 - 1024, a number below 1024 is accepted too.
TEST_F(ChannelTest, ReceivedSequenceNumbersMustFollowEachOther)
{
    struct Case
    {
        const char* name;
        std::vector<OpcUa_UInt32> accepted; // received in this order, all accepted
        OpcUa_UInt32 next;
        OpcUa_StatusCode expected;
    };
    // The rows meet at the limits. After 4294966271 a 0 is refused, after 4294966272 it is
    // accepted; from there 1023 passes and 1024 does not. In the last row the count stands at 3
    // after the wrap, far from the limit, so just 4 could follow and 2 is refused.
    const Case cases[] = {
        {"any first number", {}, 12345, OpcUa_Good},
        {"the following number", {51}, 52, OpcUa_Good},
        {"a replay", {51, 52}, 52, OpcUa_BadSecurityChecksFailed},
        {"an older number", {51, 52, 53}, 51, OpcUa_BadSecurityChecksFailed},
        {"a skipped number", {51}, 53, OpcUa_BadSecurityChecksFailed},
        {"a wrap before the limit", {4294966270u, 4294966271u}, 0, OpcUa_BadSecurityChecksFailed},
        {"a wrap after the limit", {4294966271u, 4294966272u}, 0, OpcUa_Good},
        {"a wrap to 1023", {4294966272u}, 1023, OpcUa_Good},
        {"a wrap to 1024", {4294966272u}, 1024, OpcUa_BadSecurityChecksFailed},
        {"a wrap after the largest number", {0xFFFFFFFEu, 0xFFFFFFFFu}, 0, OpcUa_Good},
        {"counting on after a wrap", {0xFFFFFFFFu, 3}, 4, OpcUa_Good},
        {"a second wrap", {0xFFFFFFFFu, 3}, 2, OpcUa_BadSecurityChecksFailed},
    };
    for (const Case& c : cases)
    {
        // A new pair for each row: the check remembers the last number, and a refusal closes the
        // channel for good.
        ChannelPair pair(OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None);
        // These go through the same check as the number under test, which is how the channel gets
        // its history. An empty list leaves it without one, so any first number passes.
        for (OpcUa_UInt32 uNumber : c.accepted)
            ASSERT_EQ(OpcUa_TcpSecureChannel_CheckReceivedSequenceNumber(pair.server, uNumber), OpcUa_Good) << c.name;
        EXPECT_EQ(OpcUa_TcpSecureChannel_CheckReceivedSequenceNumber(pair.server, c.next), c.expected) << c.name;
        // A refused number ends the channel.
        EXPECT_EQ(OpcUa_SecureChannel_IsOpen(pair.server), OpcUa_IsGood(c.expected)) << c.name;
    }
}

} // namespace
