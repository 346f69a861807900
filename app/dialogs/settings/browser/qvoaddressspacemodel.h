#ifndef QVOADDRESSSPACEMODEL_H
#define QVOADDRESSSPACEMODEL_H

#include <QAbstractItemModel>
#include <QByteArray>
#include <QDir>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>

#include "opcua_types.h"
#include "uabytestringclass.h"

class QvoAddressSpaceNode;
class QvoAttributeNode;
class QThread;
class QvoBrowserCredentials;
class QvoBrowserEndpoints;
class QvoLifePingThread;
class QvoReferenceNode;
class QvoSettingsModel;
class QvoWexProject;
class UaChannelClass;
class UaPkiCertificateClass;
class UaPkiUtilityClass;
class UaSessionClass;

// The server browser's connection and its address-space tree. The browser
// opens a channel and session of its own with the project's saved settings
// (never a pending edit of the open dialog), keeps the session alive from a
// thread of its own and browses lazily as the view asks. One model per
// connection: deleting it closes the session and the channel.
//
// Every message goes out through newLog, never to the application log.
class QvoAddressSpaceModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit QvoAddressSpaceModel(QvoWexProject* project, QObject* parent = nullptr);
    ~QvoAddressSpaceModel() override;

    // Starts discovery and connection; sigConnectFinished tells, from the
    // event loop, whether the session was activated and is kept alive. The
    // calls that wait for the server run on a thread of their own, so the
    // GUI thread goes on meanwhile; the trust prompt runs on it. Once per
    // model.
    void beginConnect();
    // Ends an attempt that runs: no further step and no outcome. What it
    // opened is closed once the call that runs has returned (within the
    // network timeout); the model is busy until then.
    void cancelConnect();
    bool isConnecting() const { return m_eAttempt == Attempt::Running; }
    // Stops the keep-alive, closes the session, disconnects the channel
    // (waiting for a connection step that still runs).
    bool disconnectServer();
    // The trust check of the chosen endpoint's certificate, prompting the
    // user when it is not trusted.
    bool validateServerCertificate(UaByteStringClass& certificate, UaPkiUtilityClass& pkiUtility);
    // Stores the certificate in the trust-list directory under its
    // thumbprint.
    bool saveCertificate(const UaPkiCertificateClass* certificate);

    // Browsing (GUI thread). While one call waits no other starts.
    void browseRoot();
    void browseNodeIndex(const QModelIndex& index);
    void browseNode(QvoAddressSpaceNode* node);
    QStringList readNamespaceArray();
    void readAttributes(const OpcUa_NodeId& nodeId, QList<QvoAttributeNode*>& rows);
    void readReferences(const OpcUa_NodeId& nodeId, QList<QvoReferenceNode*>& rows);
    // Whether the keep-alive thread still runs.
    bool isKeptAlive() const;
    // Whether a server call waits right now: one of the GUI thread, or a
    // connection step.
    bool isBusy() const { return m_bBusy || m_pStepThread; }
    // Called each time such a call has returned.
    void setCallReturnedHandler(std::function<void()> handler) { m_callReturned = std::move(handler); }

    static QString attributeValueToString(const OpcUa_Variant& value, int attributeId);
    static QString referenceTypeIdToString(const OpcUa_NodeId& referenceTypeId, bool isForward);
    // The keep-alive interval for a revised session timeout (ms).
    static int keepAliveInterval(double revisedSessionTimeout);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QvoAddressSpaceNode* nodeFromIndex(const QModelIndex& index) const;

signals:
    void newLog(const QString& message, bool bError);
    void sigConnectFinished(bool connected);

private:
    // One server call of the GUI thread: marks the model busy and shows the
    // wait cursor.
    class Wait;

    using BatchHandler = std::function<void(const OpcUa_BrowseResult&)>;

    void addNodes(QvoAddressSpaceNode* node, const OpcUa_BrowseResult& result);
    // A Read of the given nodes (borrowed) under a Wait; the caller clears
    // the response.
    OpcUa_StatusCode read(OpcUa_ReadValueId* nodesToRead, int count, OpcUa_ReadResponse& response);
    // Browse of one node and BrowseNext while a continuation point comes
    // back, each batch to addBatch; callSucceeded when the Browse call
    // itself was Good. With checkResultStatus a Bad result ends it too.
    // All under one Wait.
    OpcUa_StatusCode browseAll(const OpcUa_NodeId& nodeId,
                               OpcUa_BrowseDirection direction,
                               OpcUa_UInt32 referenceTypeId,
                               bool checkResultStatus,
                               const BatchHandler& addBatch,
                               const std::function<void()>& callSucceeded);
    // Takes the first result of a Good answer; true when a continuation
    // point came with it.
    bool takeBatch(OpcUa_StatusCode serviceResult,
                   OpcUa_Int32 resultCount,
                   const OpcUa_BrowseResult* results,
                   bool checkResultStatus,
                   const BatchHandler& addBatch,
                   QByteArray& continuationPoint);
    // One BrowseNext; the point becomes the next one. A failed call releases
    // the point and ends the loop.
    bool browseNext(QByteArray& continuationPoint, bool checkResultStatus, const BatchHandler& addBatch);
    OpcUa_StatusCode callBrowseNext(const QByteArray& continuationPoint, bool release,
                                    OpcUa_BrowseNextResponse& response);
    QModelIndex indexOfNode(QvoAddressSpaceNode* node) const;
    QVariant readSetting(const QString& key) const;
    // How long the connection waits for the server, in milliseconds.
    quint32 callTimeout() const;
    // Where relative paths of the settings lie.
    QDir projectDirectory() const;
    // A text setting that must not be empty; false after the message.
    bool requireSetting(const QString& key, const QString& message, QString& value);
    // Reads and checks the PKI settings and loads the client certificate and
    // key, with the messages of a failed step.
    bool loadClientCredentials(QvoBrowserCredentials& credentials, QString& serverUrl);

    enum class Attempt
    {
        None,
        Running,
        Cancelled,
        // Closing what a cancelled attempt opened.
        Closing,
        Connected,
        Failed
    };
    // Runs work (calls that wait for the server, touching no object of the
    // GUI thread but those handed to it) on a thread of its own, then next
    // with its status on the GUI thread.
    void runStep(const std::function<OpcUa_StatusCode()>& work, const std::function<void(OpcUa_StatusCode)>& next);
    // Waits for the step's thread and lets it go.
    void endStep();
    // The connection's stages in turn.
    // Connects m_pChannel; a failure is reported and deletes it.
    void connectChannel(const std::function<void(bool)>& next);
    void fetchEndpoints();
    void chooseEndpoint(OpcUa_StatusCode status, const QvoBrowserEndpoints& endpoints);
    void connectSessionChannel();
    void createSession();
    void activateSession();
    void finishConnect(bool connected);
    void closeCancelledAttempt();
    // CloseSession and the channel's disconnect; waits for the server.
    static OpcUa_StatusCode closeConnection(UaSessionClass* session, UaChannelClass* channel);
    // Deletes the session and the channel objects.
    void releaseConnection();
    // Reports a failed session service; the session object then goes.
    bool sessionServiceSucceeded(const char* service, OpcUa_StatusCode status, OpcUa_StatusCode serviceResult);
    void logError(const QString& message) { emit newLog(message, true); }

    QvoAddressSpaceNode* m_pRootNode = nullptr;
    UaSessionClass* m_pSession = nullptr;
    UaChannelClass* m_pChannel = nullptr;
    QvoLifePingThread* m_pLifePingThread = nullptr;
    QvoWexProject* m_pProject = nullptr;
    // Null until discovery has chosen an endpoint.
    UaByteStringClass m_serverCertificate;
    // The user accepted the server certificate for this connection only.
    bool m_bServerCertificateAcceptedOnce = false;
    QString m_sUserTokenPolicyId;
    QString m_sUserTokenSecurityPolicyUri;
    UaByteStringClass m_clientCertificate;
    UaByteStringClass m_clientPrivateKey;
    // Header building and each call on the session, for this thread and the
    // keep-alive thread.
    QMutex m_sessionLock;
    bool m_bBusy = false;
    Attempt m_eAttempt = Attempt::None;
    // The connection step that runs; null between steps.
    QThread* m_pStepThread = nullptr;
    quint64 m_uStep = 0;
    // Kept from the start of a stage to its end.
    std::unique_ptr<QvoBrowserCredentials> m_pCredentials;
    QString m_sServerUrl;
    quint32 m_uTimeout = 0;
    std::function<void()> m_callReturned;

    friend class QvoLifePingThread;
};

#endif // QVOADDRESSSPACEMODEL_H
