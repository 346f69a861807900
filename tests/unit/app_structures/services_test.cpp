// The wrappers of the attribute, view, method, monitored-item, subscription,
// node management, query and information-model structures where they say
// more than the template (defaults, enumeration-typed numbers, texts, trace
// records, sharing with ExtensionObject bodies), one table of scripts per
// service set, and what goes to the stack where it matters.
#include "opcua_core.h"
#include "opcua_types.h"
#include "structtest.h"
#include "uastructpayload.h"
#include "uaupdateeventdetailsprivate.h"

namespace
{
// The texts of default built-ins the rows spell out.
#define DT0 "0001-01-01T00:00:00.000Z"
// This text holds two ', ' separators of its own, so a script that splits a structure's text at ',
// ' gets three pieces from one such field: 'NodeId: i=0', 'NamespaceUri: ' and 'ServerIndex: 0'.
// Count pieces, not fields, when choosing slice or index numbers in a row.
#define XN0 "NodeId: i=0, NamespaceUri: , ServerIndex: 0"
// These have to stay macros that expand to string literals. The rows rely on the compiler joining
// adjacent literals, as in "TargetName: " QN0, which a const char* or QString constant would not
// allow in the tables.
#define QN0 "NamespaceIndex: 0, Name: "
// One localized text gives two pieces when split at ', '. In UaVariableAttributes,
// SpecifiedAttributes is piece 0, DisplayName takes 1 and 2, Description 3 and 4, WriteMask 5 and
// UserWriteMask 6, so Value is piece 7. That is why its row in NodeManagementRows uses slice(7,
// 10) to get Value, DataType and ValueRank.
#define LT0 "Locale: , Text: "

// A row pairs a script with the text its last expression must give; words in braces stand where
// the text of a default member belongs. An array that was not set has the size -1, prints as
// 'Size: -1 ' and still has the length 0. Size -1 and size 0 are different values: equals tells
// them apart and they are saved differently, ffffffff for -1. The stack has no such difference, so
// a trip through viaStack turns -1 into 0 and the result no longer equals the original.
const ScriptRow AttributeRows[] = {
    // History results and their arrays.
    {"var a = new UaHistoryReadResults(3); [a.length, a[2]].join('|')",
     "3|StatusCode: {sc}, ContinuationPoint: size=-1, data=NULL, HistoryData: {eo}"},
    {"new UaHistoryDatas(5000).length", "5000"},
    {"var a = new UaHistoryReadResults(0); a[0] = new UaHistoryData(); [a.length, a[0].equals(new UaHistoryReadResult())].join(' ')",
     "1 true"},
    {"var a = new UaHistoryReadResults(0); var r = new UaHistoryReadResult(); a[2] = r; r.ContinuationPoint.setUtf8FromString('c');"
     "[a.length, a[2].equals(r)].join(' ')",
     "3 true"},
    {"new UaModificationInfos(1)[0].UpdateType", "1"},
    {"var a = new UaHistoryUpdateResults(2); a.toString() == 'Size: 2 [0] = ' + a[0] + '|[1] = ' + a[1] && a[1].toString()",
     "StatusCode: {sc}, OperationResults: Size: -1 , DiagnosticInfos: Size: -1 "},
    {"var r = new UaHistoryReadRequest(); r.NodesToRead.size = 1; var c = r.clone(); c.NodesToRead[0].IndexRange = '1:2';"
     "c.NodesToRead.size = 5; [r.NodesToRead[0].IndexRange, r.NodesToRead.length].join(' ')",
     "1:2 1"},

    // Read and Write.
    {"new UaReadValueId()", "NodeId: i=0, AttributeId: 0, IndexRange: , DataEncoding: " QN0},
    {"var v = new UaReadValueId(); v.AttributeId = Attribute.Value; [v.AttributeId, viaStack(v).AttributeId].join(' ')", "13 13"},
    {"var r = new UaReadRequest(); [r.TimestampsToReturn, r.MaxAge, r.NodesToRead.length, r.NodesToRead].join('|')", "2|0|0|Size: -1 "},
    {"var r = new UaReadRequest(); r.MaxAge = -1; r.TimestampsToReturn = 7; var s = viaStack(r); var l = reload(r); r.MaxAge = 2.5;"
     "[s.MaxAge, s.TimestampsToReturn, l.MaxAge, l.TimestampsToReturn, reload(r).MaxAge].join(' ')",
     "-1 7 4294967295 7 2"},
    {"var r = new UaReadRequest(); var n = r.NodesToRead; n[0].AttributeId = 13; [r.NodesToRead.length, r.NodesToRead[0].AttributeId].join(' ')",
     "1 13"},
    {"new UaWriteValue().toString() == 'NodeId: i=0, AttributeId: 0, IndexRange: , Value: ' + new UaDataValue()", "true"},
    {"var q = new UaWriteRequest(); var w = new UaWriteValue(); q.NodesToWrite[0] = w; w.IndexRange = '2'; var c = q.clone();"
     "c.NodesToWrite[0].AttributeId = 13; c.RequestHeader.TimeoutHint = 5;"
     "[q.NodesToWrite[0].IndexRange, q.NodesToWrite[0].AttributeId, q.RequestHeader.TimeoutHint].join(' ')",
     "2 13 0"},
    {"new UaWriteResponse()", "ResponseHeader: {resp}, Results: Size: -1 , DiagnosticInfos: Size: -1 "},

    // HistoryRead and its details.
    {"var r = new UaHistoryReadRequest();"
     "[r.TimestampsToReturn, r.ReleaseContinuationPoints, r.NodesToRead, r.HistoryReadDetails.equals(new UaExtensionObject())].join('|')",
     "2|false|Size: -1 |true"},
    {"var r = new UaHistoryReadRequest(); var d = new UaReadProcessedDetails(); r.HistoryReadDetails.setReadProcessedDetails(d);"
     "d.ProcessingInterval = 500;"
     "[r.HistoryReadDetails.toReadProcessedDetails().ProcessingInterval, r.HistoryReadDetails.toReadRawModifiedDetails() === null].join(' ')",
     "500 true"},
    {"new UaReadRawModifiedDetails()",
     "IsReadModified: 0, StartTime: " DT0 ", EndTime: " DT0 ", NumValuesPerNode: 0, ReturnBounds: 0"},
    {"new UaReadEventDetails()",
     "NumValuesPerNode: 0, StartTime: " DT0 ", EndTime: " DT0 ", Filter: SelectClauses: Size: -1 , WhereClause: Elements: Size: -1 "},
    {"new UaReadProcessedDetails()",
     "StartTime: " DT0 ", EndTime: " DT0 ", ProcessingInterval: 0, AggregateType: Size: -1 , AggregateConfiguration: "
     "UseServerCapabilitiesDefaults: 0, TreatUncertainAsBad: 0, PercentDataBad: 0, PercentDataGood: 0, UseSlopedExtrapolation: 0"},
    {"new UaReadAtTimeDetails()", "ReqTimes: Size: -1 , UseSimpleBounds: 0"},
    {"var p = new UaReadProcessedDetails(); p.ProcessingInterval = 1234567; p.toString().split(', ')[2]",
     "ProcessingInterval: 1.23457e+06"},
    {"var p = new UaReadProcessedDetails(); var r = []; [1500.9, -1, 10000000000, NaN].forEach(function (v) {"
     "p.ProcessingInterval = v; r.push(reload(p).ProcessingInterval); }); r.join(' ')",
     "1500 4294967295 1410065408 0"},
    {"var p = new UaReadProcessedDetails(); p.ProcessingInterval = NaN; [p.clone().equals(p.clone()), p.equals(p)].join(' ')",
     "false true"},
    {"var d = new UaReadRawModifiedDetails(); d.NumValuesPerNode = 4294967295; d.IsReadModified = true;"
     "[reload(d).NumValuesPerNode, d.toString().split(', ')[0], d.toString().split(', ')[3]].join('|')",
     "4294967295|IsReadModified: 1|NumValuesPerNode: 4294967295"},
    {"var a = new UaReadAtTimeDetails(); a.ReqTimes.length = 2; var c = a.clone(); c.ReqTimes[0].addSeconds(1); c.ReqTimes.length = 5;"
     "[a.ReqTimes[0].equals(c.ReqTimes[0]), a.ReqTimes[0].equals(a.ReqTimes[1]), a.ReqTimes.length].join(' ')",
     "true false 2"},
    {"var a = new UaReadAtTimeDetails(); var s = viaStack(a); [s.ReqTimes, s.equals(a)].join('|')", "Size: 0 |false"},
    {"new UaReadRawModifiedDetailss(1).toString() == 'Size: 1 [0] = ' + new UaReadRawModifiedDetails()", "true"},
    {"var d = new UaReadRawModifiedDetailss(); d[3]; d.length", "4"},

    // History data.
    {"new UaModificationInfo()", "ModificationTime: " DT0 ", UpdateType: 1, UserName: "},
    {"[savedHex(new UaModificationInfo()), savedHex(new UaHistoryData()), savedHex(new UaHistoryUpdateResult())].join(' ')",
     "000000000000000000000001ffffffff ffffffff 00000000ffffffffffffffff"},
    {"var m = new UaModificationInfo(); m.UpdateType = 7; [m.UpdateType, viaStack(m).UpdateType, m.toString().split(', ')[1]].join(' ')",
     "7 7 UpdateType: 7"},
    {"new UaHistoryModifiedData()", "DataValues: Size: -1 , ModificationInfos: Size: -1 "},
    {"new UaAnnotation()", "Message: , UserName: , AnnotationTime: " DT0},
    {"var a = new UaAnnotation(); a.Message = ''; viaStack(a).equals(new UaAnnotation())", "true"},
    {"var h = new UaHistoryData(); var s = viaStack(h); [s, s.equals(h)].join('|')", "DataValues: Size: 0 |false"},
    {"var m = new UaModificationInfo(); var c = m.clone(); c.ModificationTime.addSeconds(1); var e = c.equals(m);"
     "m.ModificationTime.addSeconds(1); [e, c.equals(m)].join(' ')",
     "false true"},

    // HistoryUpdate.
    {"var r = new UaHistoryUpdateRequest(); var n = r.toString(); r.HistoryUpdateDetails.length = 0;"
     "[n.split(', ').pop(), r.toString().split(', ').pop(), r.equals(new UaHistoryUpdateRequest()),"
     "viaStack(r).equals(viaStack(new UaHistoryUpdateRequest()))].join('|')",
     "HistoryUpdateDetails: Size: -1 |HistoryUpdateDetails: Size: 0 |false|true"},
    {"var r = new UaHistoryUpdateRequest(); r.HistoryUpdateDetails.length = 1; var c = r.clone();"
     "c.HistoryUpdateDetails[0].setDeleteAtTimeDetails(new UaDeleteAtTimeDetails()); c.RequestHeader.TimeoutHint = 9;"
     "[r.HistoryUpdateDetails[0].toDeleteAtTimeDetails() != null, r.RequestHeader.TimeoutHint].join(' ')",
     "true 0"},
    {"[new UaUpdateDataDetails().PerformInsertReplace, new UaUpdateStructureDataDetails().PerformInsertReplace,"
     "new UaUpdateEventDetails().PerformInsertReplace].join(' ')",
     "1 1 1"},
    {"new UaHistoryUpdateDetails()", "NodeId: i=0"},
    {"new UaUpdateStructureDataDetails()", "NodeId: i=0, PerformInsertReplace: 1, UpdateValues: Size: -1 "},
    {"new UaUpdateEventDetails()",
     "NodeId: i=0, PerformInsertReplace: 1, Filter: SelectClauses: Size: -1 , WhereClause: Elements: Size: -1 , EventData: Size: -1 "},
    {"new UaDeleteRawModifiedDetails()", "NodeId: i=0, IsDeleteModified: 0, StartTime: " DT0 ", EndTime: " DT0},
    {"[new UaDeleteAtTimeDetails(), new UaDeleteEventDetails()].join('|')", "NodeId: i=0, ReqTimes: Size: -1 |NodeId: i=0, EventIds: Size: -1 "},
    {"var d = new UaUpdateDataDetails(); d.PerformInsertReplace = 99; [viaStack(d).PerformInsertReplace, d.toString().split(', ')[1]].join(' ')",
     "99 PerformInsertReplace: 99"},
    {"var d = new UaDeleteRawModifiedDetails(); d.StartTime.addSeconds(60); [d.StartTime.equals(d.EndTime), d.EndTime].join(' ')",
     "false " DT0},
    {"var e = savedHex(new UaDeleteRawModifiedDetails()); var d = new UaDeleteRawModifiedDetails(); d.IsDeleteModified = true;"
     "var h = savedHex(d); var x = new UaDeleteRawModifiedDetails(); x.IsDeleteModified = true;"
     "var t = e.slice(0, e.length - 40) + '00000100' + e.slice(e.length - 32);"
     "[h.slice(e.length - 40, e.length - 32), loadHex(x, t), x.IsDeleteModified].join(' ')",
     "00000001 true false"},
    {"var e = new UaExtensionObject(); var d = new UaUpdateDataDetails(); e.setUpdateDataDetails(d); d.PerformInsertReplace = 3;"
     "e.toUpdateDataDetails().PerformInsertReplace",
     "3"},
    // Every event of an UpdateEventDetails reaches the stack and comes back.
    {"var u = new UaUpdateEventDetails(); u.EventData.length = 3; u.EventData[2].EventFields.length = 1; var s = viaStack(u);"
     "[s.EventData.length, s.EventData[2].EventFields.length].join(' ')",
     "3 1"},
};

// Reading an element past the end of an array is enough to create it. After r.NodesToBrowse[3] on
// an unset array the length is 4, and after e[5] on the Elements of a new UaRelativePath the path
// has six default elements and no longer equals a new one. A row that only means to look at an
// array must therefore stay inside its length. A negative index throws a RangeError that names the
// array class.
const ScriptRow ViewRows[] = {
    {"new UaBrowseDescriptions(1).toString()",
     "Size: 1 [0] = NodeId: i=0, BrowseDirection: 0, ReferenceTypeId: i=0, IncludeSubtypes: 0, NodeClassMask: 0, ResultMask: 0"},
    {"new UaBrowseResults(2).toString().split('|').map(function (t) { return t.slice(t.lastIndexOf('References: ')); }).join('|')",
     "References: Size: -1 |References: Size: -1 "},
    {"var r = new UaBrowseRequest(); r.NodesToBrowse[3]; r.NodesToBrowse.length", "4"},
    {"var r = new UaBrowseRequest(); var d = new UaBrowseDescription(); r.NodesToBrowse[0] = d; d.BrowseDirection = 2;"
     "r.NodesToBrowse[5] = new UaBrowsePath();"
     "[r.NodesToBrowse[0].BrowseDirection, r.NodesToBrowse.length, r.NodesToBrowse[5].equals(new UaBrowseDescription())].join(' ')",
     "2 6 true"},
    {"new UaRelativePaths(1).toString()", "Size: 1 [0] = Elements: Size: -1 "},
    {"new UaRelativePathElements(1).toString()",
     "Size: 1 [0] = ReferenceTypeId: i=0, IsInverse: 0, IncludeSubtypes: 0, TargetName: " QN0},
    {"var p = new UaRelativePath(); var e = p.Elements; e[5]; [p.Elements.length, p.equals(new UaRelativePath())].join(' ')", "6 false"},
    {"var a = new UaBrowsePathResult(); var b = new UaBrowsePathResult(); a.Targets = new UaBrowsePathTargets(3);"
     "b.Targets = new UaBrowsePathTargets(3); var c = new UaBrowsePathResult(); c.Targets = new UaBrowsePathTargets(0);"
     "[a.equals(b), new UaBrowsePathResult().equals(c), a.Targets[2]].join('|')",
     "true|false|TargetId: " XN0 ", RemainingPathIndex: 0"},
    {"var r = new UaBrowseRequest(); [r.RequestHeader.RequestHandle, r.View, r.RequestedMaxReferencesPerNode].join('|')",
     "1|ViewId: i=0, Timestamp: " DT0 ", ViewVersion: 0|0"},
    {"var d = new UaBrowseDescription(); d.NodeClassMask = NodeClass.Object | NodeClass.Variable; d.ResultMask = 63;"
     "[d.NodeClassMask, d.ResultMask, viaStack(d).NodeClassMask, viaStack(d).ResultMask].join(' ')",
     "3 63 3 63"},
    {"new UaReferenceDescription()",
     "ReferenceTypeId: i=0, IsForward: 0, NodeId: " XN0 ", BrowseName: " QN0 ", DisplayName: " LT0 ", NodeClass: 0, TypeDefinition: " XN0},
    {"new UaBrowseResponse()", "ResponseHeader: {resp}, Results: Size: -1 , DiagnosticInfos: Size: -1 "},
    {"new UaBrowseNextRequest()", "RequestHeader: {rh}, ReleaseContinuationPoints: 0, ContinuationPoints: Size: -1 "},
    {"var t = new UaBrowsePathTarget(); t.RemainingPathIndex = 4294967295; [reload(t).RemainingPathIndex, t].join('|')",
     "4294967295|TargetId: " XN0 ", RemainingPathIndex: 4294967295"},
    {"new UaBrowsePath()", "StartingNode: i=0, RelativePath: Elements: Size: -1 "},
    {"new UaTranslateBrowsePathsToNodeIdsRequest()", "RequestHeader: {rh}, BrowsePaths: Size: -1 "},
    {"[new UaRegisterNodesRequest(), new UaRegisterNodesResponse(), new UaUnregisterNodesRequest(), new UaUnregisterNodesResponse()].join('|')",
     "RequestHeader: {rh}, NodesToRegister: Size: -1 |ResponseHeader: {resp}, RegisteredNodeIds: Size: -1 |"
     "RequestHeader: {rh}, NodesToUnregister: Size: -1 |ResponseHeader: {resp}"},
    {"var v = new UaViewDescriptions(); v[-1]", "RangeError: UaViewDescriptions: Trying to access element -1. Can't access index < 0."},
};

// Properties typed as enumerations do not restrict the number they hold. Trigger accepts 7 and
// gives it back, and the filter still equals its copy after the trip through the stack.
// ValueRank.Scalar is -1 and must stay negative both through the stack and through save and load,
// so it cannot be handled as an unsigned number on either way.
const ScriptRow MethodAndMonitoringRows[] = {
    {"new UaArgument()", "Name: , DataType: i=0, ValueRank: 0, ArrayDimensions: Size: -1 , Description: " LT0},
    {"var a = new UaArgument(); a.ValueRank = ValueRank.Scalar; [a.ValueRank, viaStack(a).ValueRank, reload(a).ValueRank].join(' ')",
     "-1 -1 -1"},
    {"new UaCallMethodRequest()", "ObjectId: i=0, MethodId: i=0, InputArguments: Size: -1 "},
    {"new UaCallMethodResult()",
     "StatusCode: {sc}, InputArgumentResults: Size: -1 , InputArgumentDiagnosticInfos: Size: -1 , OutputArguments: Size: -1 "},
    {"[new UaCallRequest(), new UaCallResponse()].join('|')",
     "RequestHeader: {rh}, MethodsToCall: Size: -1 |ResponseHeader: {resp}, Results: Size: -1 , DiagnosticInfos: Size: -1 "},
    {"var c = new UaCreateMonitoredItemsRequest(); [c.TimestampsToReturn, c.RequestHeader.RequestHandle, c.ItemsToCreate].join('|')",
     "2|1|Size: -1 "},
    {"new UaDeleteMonitoredItemsRequest()", "RequestHeader: {rh}, SubscriptionId: 0, MonitoredItemIds: Size: -1 "},
    {"new UaDataChangeFilter()", "Trigger: 0, DeadbandType: 0, DeadbandValue: 0"},
    {"var f = new UaDataChangeFilter(); f.DeadbandType = DeadbandType.Percent; f.Trigger = 7;"
     "[f.DeadbandType, f.Trigger, viaStack(f).equals(f)].join(' ')",
     "2 7 true"},
    {"var f = new UaEventFilter(); var s = viaStack(f); var e = s.equals(f); f.SelectClauses.length = 0; f.WhereClause.Elements.length = 0;"
     "[e, s.equals(f), reload(new UaEventFilter()).equals(new UaEventFilter())].join(' ')",
     "false true true"},
    {"new UaAggregateFilter()",
     "StartTime: " DT0 ", AggregateType: i=0, ProcessingInterval: 0, AggregateConfiguration: UseServerCapabilitiesDefaults: 0, "
     "TreatUncertainAsBad: 0, PercentDataBad: 0, PercentDataGood: 0, UseSlopedExtrapolation: 0"},
    {"new UaMonitoringParameters()", "ClientHandle: 0, SamplingInterval: 0, Filter: {eo}, QueueSize: 0, DiscardOldest: 0"},
    {"new UaMonitoredItemCreateRequest().MonitoringMode", "0"},
    {"[new UaModifyMonitoredItemsRequest().TimestampsToReturn, new UaSetMonitoringModeRequest().MonitoringMode].join(' ')", "2 0"},
    {"new UaSetTriggeringResponse()",
     "ResponseHeader: {resp}, AddResults: Size: -1 , AddDiagnosticInfos: Size: -1 , RemoveResults: Size: -1 , "
     "RemoveDiagnosticInfos: Size: -1 "},
    {"new UaEventFilterResult()",
     "SelectClauseResults: Size: -1 , SelectClauseDiagnosticInfos: Size: -1 , WhereClauseResult: ElementResults: Size: -1 , "
     "ElementDiagnosticInfos: Size: -1 "},
    // An array's script constructor copies nothing.
    {"var a = new UaArguments(new UaArguments(2)); [a.length, a].join('|')", "0|Size: -1 "},
    {"var m = new UaMonitoredItemCreateRequests(); m.size = -1",
     "RangeError: UaMonitoredItemCreateRequests: Trying to resize array to size -1. Size can't be negative."},
};

// The size rules depend on how the size is given. The constructor keeps -5 as it is, with the
// length 0 and the text 'Size: -5 ', whereas assigning -1 to size in MethodAndMonitoringRows
// throws. Assigning a length is also limited to a growth of 1000 elements in one step: 1001 on a
// new array is refused, while AttributeRows construct an array of 5000 without an error.
const ScriptRow SubscriptionRows[] = {
    {"var r = new UaCreateSubscriptionRequest(); r.Priority = 255; r.PublishingEnabled = true; r.RequestedPublishingInterval = 1000.5;"
     "[r.toString().split(', ').slice(-6).join(', '), reload(r).Priority].join('|')",
     "RequestedPublishingInterval: 1000.5, RequestedLifetimeCount: 0, RequestedMaxKeepAliveCount: 0, MaxNotificationsPerPublish: 0, "
     "PublishingEnabled: 1, Priority: 255|255"},
    {"new UaSetPublishingModeRequest()", "RequestHeader: {rh}, PublishingEnabled: 0, SubscriptionIds: Size: -1 "},
    {"new UaMonitoredItemNotification().toString() == 'ClientHandle: 0, Value: ' + new UaDataValue()", "true"},
    {"new UaDataChangeNotification()", "MonitoredItems: Size: -1 , DiagnosticInfos: Size: -1 "},
    {"new UaStatusChangeNotification()", "Status: {sc}, DiagnosticInfo: {di}"},
    {"[new UaEventNotificationList(), new UaEventFieldList()].join('|')", "Events: Size: -1 |ClientHandle: 0, EventFields: Size: -1 "},
    {"new UaNotificationMessage()", "SequenceNumber: 0, PublishTime: " DT0 ", NotificationData: Size: -1 "},
    {"new UaPublishResponse()",
     "ResponseHeader: {resp}, SubscriptionId: 0, AvailableSequenceNumbers: Size: -1 , MoreNotifications: 0, NotificationMessage: "
     "SequenceNumber: 0, PublishTime: " DT0 ", NotificationData: Size: -1 , Results: Size: -1 , DiagnosticInfos: Size: -1 "},
    {"var p = new UaPublishRequest(); p.SubscriptionAcknowledgements[1].SequenceNumber = 4; p.toString().split(', ').slice(-3).join(', ')",
     "SubscriptionAcknowledgements: Size: 2 [0] = SubscriptionId: 0, SequenceNumber: 0|[1] = SubscriptionId: 0, SequenceNumber: 4"},
    {"new UaRepublishRequest().toString().split(', ').slice(-2).join(', ')", "SubscriptionId: 0, RetransmitSequenceNumber: 0"},
    {"new UaTransferSubscriptionsRequest()", "RequestHeader: {rh}, SubscriptionIds: Size: -1 , SendInitialValues: 0"},
    {"savedHex(new UaTransferResult())", "00000000ffffffff"},
    // A negative count other than -1 is kept and counts as no element.
    {"var n = new UaNotificationMessages(-5); [n.length, n].join('|')", "0|Size: -5 "},
    {"var d = new UaDataChangeNotifications(); d.length = 1001",
     "RangeError: UaDataChangeNotifications: Trying to resize array to size 1001. Increase size by more than 1000 elements not "
     "allowed in one step."},
};

// The growth limit also covers access by index, because reading an element may resize the array.
// On an array of size 0, index 1000 would need 1001 elements, one more than a single step allows,
// so d[1000] throws. The message gives both the index asked for and the size it would need.
const ScriptRow NodeManagementRows[] = {
    {"new UaAddNodesItem()",
     "ParentNodeId: " XN0 ", ReferenceTypeId: i=0, RequestedNewNodeId: " XN0 ", BrowseName: " QN0 ", NodeClass: 0, "
     "NodeAttributes: {eo}, TypeDefinition: " XN0},
    {"var i = new UaAddNodesItem(); var a = new UaObjectAttributes(); i.NodeAttributes.setObjectAttributes(a); a.EventNotifier = 5;"
     "[i.NodeAttributes.toObjectAttributes().EventNotifier, i.NodeAttributes.toVariableAttributes() === null].join(' ')",
     "5 true"},
    {"new UaAddReferencesItem()",
     "SourceNodeId: i=0, ReferenceTypeId: i=0, IsForward: 0, TargetServerUri: , TargetNodeId: " XN0 ", TargetNodeClass: 0"},
    {"new UaDeleteNodesItem()", "NodeId: i=0, DeleteTargetReferences: 0"},
    {"new UaDeleteReferencesItem()",
     "SourceNodeId: i=0, ReferenceTypeId: i=0, IsForward: 0, TargetNodeId: " XN0 ", DeleteBidirectional: 0"},
    {"new UaDeleteNodesRequest().RequestHeader.RequestHandle", "1"},
    {"new UaNodeAttributes()", "SpecifiedAttributes: 0, DisplayName: " LT0 ", Description: " LT0 ", WriteMask: 0, UserWriteMask: 0"},
    {"new UaVariableAttributes().toString().split(', ').slice(7, 10).join(', ')", "Value: Null, DataType: i=0, ValueRank: 0"},
    // The tenth to thirteenth fields are whole markers.
    {"var v = new UaVariableAttributes(); v.ValueRank = -1; v.MinimumSamplingInterval = 2.25; v.Historizing = true;"
     "v.UserAccessLevel = 3; v.toString().split(', ').slice(-6).join(', ')",
     "ValueRank: -1, ArrayDimensions: Size: -1 , AccessLevel: 0, UserAccessLevel: 3, MinimumSamplingInterval: 2.25, Historizing: 1"},
    {"new UaReferenceTypeAttributes().toString().split(', ').slice(-4).join(', ')",
     "IsAbstract: 0, Symmetric: 0, InverseName: " LT0},
    {"var d = new UaDeleteNodesItems(); d[-1]", "RangeError: UaDeleteNodesItems: Trying to access element -1. Can't access index < 0."},
    {"var d = new UaDeleteReferencesItems(0); d[1000]",
     "RangeError: UaDeleteReferencesItems: Trying to access element 1000. This would require the array to resize to 1001 "
     "elements. Increase size by more than 1000 elements not allowed in one step."},
};

// BrowsePath has the same name in two operands but not the same type. In UaAttributeOperand it is
// a structure with its own Elements array and prints 'BrowsePath: Elements: Size: -1 '; in
// UaSimpleAttributeOperand it is the array itself and prints 'BrowsePath: Size: -1 '. The expected
// texts keep the two from being mixed up.
const ScriptRow QueryRows[] = {
    {"new UaContentFilterElement()", "FilterOperator: 0, FilterOperands: Size: -1 "},
    {"var c = new UaContentFilterElement(); c.FilterOperator = 99; [c.FilterOperator, viaStack(c).FilterOperator].join(' ')", "99 99"},
    {"new UaContentFilterElementResult()", "StatusCode: {sc}, OperandStatusCodes: Size: -1 , OperandDiagnosticInfos: Size: -1 "},
    {"new UaElementOperand()", "Index: 0"},
    {"new UaAttributeOperand()", "NodeId: i=0, Alias: , BrowsePath: Elements: Size: -1 , AttributeId: 0, IndexRange: "},
    {"new UaSimpleAttributeOperand()", "TypeDefinitionId: i=0, BrowsePath: Size: -1 , AttributeId: 0, IndexRange: "},
    {"new UaQueryFirstRequest().RequestHeader.RequestHandle", "1"},
    {"new UaQueryNextRequest()", "RequestHeader: {rh}, ReleaseContinuationPoint: 0, ContinuationPoint: size=-1, data=NULL"},
    {"new UaNodeTypeDescription()", "TypeDefinitionNode: " XN0 ", IncludeSubTypes: 0, DataToReturn: Size: -1 "},
    {"new UaQueryDataDescription()", "RelativePath: Elements: Size: -1 , AttributeId: 0, IndexRange: "},
    {"new UaQueryDataSet()", "NodeId: " XN0 ", TypeDefinitionNode: " XN0 ", Values: Size: -1 "},
    {"new UaNodeReference()", "NodeId: i=0, ReferenceTypeId: i=0, IsForward: 0, ReferencedNodeIds: Size: -1 "},
    {"new UaParsingResults(1).toString()", "Size: 1 [0] = StatusCode: {sc}, DataStatusCodes: Size: -1 , DataDiagnosticInfos: Size: -1 "},
};

// The server state starts at 7 and not at 0, both in a structure made on its own and in an element
// that s[0] creates by growing an empty array. Floating-point numbers print with six significant
// digits, so 1234567 appears as 1.23457e+06 although the property still holds the full value.
const ScriptRow InformationModelRows[] = {
    {"[new UaServerStatusDataType().State, new UaRedundantServerDataType().ServerState].join(' ')", "7 7"},
    {"new UaRedundantServerDataType()", "ServerId: , ServiceLevel: 0, ServerState: 7"},
    {"new UaModelChangeStructureDataType()", "Affected: i=0, AffectedType: i=0, Verb: 0"},
    {"new UaSemanticChangeStructureDataType()", "Affected: i=0, AffectedType: i=0"},
    {"[new UaNetworkGroupDataType(), new UaEndpointUrlListDataType()].join('|')",
     "ServerUri: , NetworkPaths: Size: -1 |EndpointUrlList: Size: -1 "},
    {"new UaRange()", "Low: 0, High: 0"},
    {"var r = new UaRange(); r.Low = 1234567; r.High = 0.1; r", "Low: 1.23457e+06, High: 0.1"},
    {"var r = new UaRange(); r.Low = -1.5; r.High = 2.7; var l = reload(r); r.Low = NaN; [l.Low, l.High, reload(r).Low].join(' ')",
     "4294967295 2 0"},
    // Value is single precision: rounded when set, an infinity beyond its range.
    {"var x = new UaXVType(); x.Value = 0.1; x.X = 0.1; var a = [x.Value, x.X]; x.Value = 1e39; a.push(x.Value); x.Value = -1e39;"
     "a.push(x.Value); x.Value = -1; a.push(reload(x).Value); a.join(' ')",
     "0.10000000149011612 0.1 Infinity -Infinity 4294967296"},
    {"var e = new UaEUInformation(); e.NamespaceUri = 'ns%2'; e.UnitId = 5; e.toString().split(', ').slice(0, 2).join(', ')",
     "NamespaceUri: ns5, UnitId: 5"},
    {"var a = new UaAxisInformation(); a.AxisScaleType = 7; a.AxisSteps[0] = 2.5; a.toString().split(', ').slice(-2).join(', ')",
     "AxisScaleType: 7, AxisSteps: Size: 1 [0] = 2.5"},
    {"var a = new UaAxisInformation(); var b = new UaAxisInformation(); b.AxisSteps = new UaDoubles(0);"
     "[a.equals(b), viaStack(b).AxisSteps.length].join(' ')",
     "false 0"},
    {"var a = new UaAxisInformation(); a.EURange.Low = NaN; [a.EURange.equals(a.EURange), a.EURange.clone().equals(a.EURange)].join(' ')",
     "true false"},
    {"var r = new UaRanges(); r[3]; r.toString() == 'Size: 4 [0] = Low: 0, High: 0|[1] = Low: 0, High: 0|[2] = Low: 0, High: 0|"
     "[3] = Low: 0, High: 0'",
     "true"},
    {"new UaServiceCounterDataType()", "TotalCount: 0, ErrorCount: 0"},
    {"new UaSessionDiagnosticsDataType().TotalRequestCount", "TotalCount: 0, ErrorCount: 0"},
    {"new UaSessionSecurityDiagnosticsDataType().toString().split(', ').slice(-4).join(', ')",
     "SecurityMode: 0, SecurityPolicyUri: , ClientCertificate: size=-1, data=NULL"},
    {"new UaSamplingIntervalDiagnosticsDataType()",
     "SamplingInterval: 0, MonitoredItemCount: 0, MaxMonitoredItemCount: 0, DisabledMonitoredItemCount: 0"},
    {"new UaStatusResult()", "StatusCode: {sc}, DiagnosticInfo: {di}"},
    {"new UaTimeZoneDataType()", "Offset: 0, DaylightSavingInOffset: 0"},
    {"var t = new UaTimeZoneDataType(); t.Offset = -60; [t.Offset, reload(t).Offset, viaStack(t).Offset].join(' ')", "-60 -60 -60"},
    {"var p = new UaProgramDiagnosticDataType(); p.LastMethodReturnStatus.toString() == new UaStatusResult().toString()", "true"},
    {"var s = new UaServerStatusDataTypes(); s[0].State", "7"},
};

// Each row gives a wrapper, one of its properties and the type name expected for it. The names are
// compared as text, so enumerations need their enclosing scope and object-valued properties the
// pointer sign. The plain number types show the range a script can reach: uchar for Priority goes
// up to 255, short for Offset allows the -60 used in InformationModelRows, and qlonglong for the
// Value of UaEnumValueType has 64 bits.
const PropertyTypeRow PropertyTypes[] = {
    {"UaReadValueId", "AttributeId", "UaAttribute::Attribute"},
    {"UaWriteValue", "AttributeId", "UaAttribute::Attribute"},
    {"UaAttributeOperand", "AttributeId", "UaAttribute::Attribute"},
    {"UaSimpleAttributeOperand", "AttributeId", "UaAttribute::Attribute"},
    {"UaQueryDataDescription", "AttributeId", "UaAttribute::Attribute"},
    {"UaReadRequest", "TimestampsToReturn", "UaTimestampsToReturn::TimestampsToReturn"},
    {"UaModificationInfo", "UpdateType", "UaHistoryUpdateType::HistoryUpdateType"},
    {"UaUpdateEventDetails", "PerformInsertReplace", "UaPerformUpdateType::PerformUpdateType"},
    {"UaUpdateEventDetails", "EventData", "UaHistoryEventFieldListsClass*"},
    {"UaBrowseDescription", "BrowseDirection", "UaBrowseDirection::BrowseDirection"},
    {"UaBrowseDescription", "NodeClassMask", "UaNodeClass::NodeClass"},
    {"UaBrowseDescription", "ResultMask", "UaBrowseResultMask::BrowseResultMask"},
    {"UaReferenceDescription", "NodeClass", "UaNodeClass::NodeClass"},
    {"UaViewDescription", "ViewVersion", "uint"},
    {"UaArgument", "ValueRank", "UaValueRank::ValueRank"},
    {"UaVariableAttributes", "ValueRank", "UaValueRank::ValueRank"},
    {"UaVariableTypeAttributes", "ValueRank", "UaValueRank::ValueRank"},
    {"UaDataChangeFilter", "Trigger", "UaDataChangeTrigger::DataChangeTrigger"},
    {"UaDataChangeFilter", "DeadbandType", "UaDeadbandType::DeadbandType"},
    {"UaMonitoredItemCreateRequest", "MonitoringMode", "UaMonitoringMode::MonitoringMode"},
    {"UaCreateSubscriptionRequest", "Priority", "uchar"},
    {"UaAddNodesItem", "NodeAttributes", "UaExtensionObjectClass*"},
    {"UaVariableAttributes", "Value", "UaVariantClass*"},
    {"UaContentFilterElement", "FilterOperator", "UaFilterOperator::FilterOperator"},
    {"UaServerStatusDataType", "State", "UaServerState::ServerState"},
    {"UaAxisInformation", "AxisScaleType", "UaAxisScaleEnumeration::AxisScaleEnumeration"},
    {"UaSessionSecurityDiagnosticsDataType", "SecurityMode", "UaMessageSecurityMode::MessageSecurityMode"},
    {"UaXVType", "Value", "double"},
    {"UaTimeZoneDataType", "Offset", "short"},
    {"UaEnumValueType", "Value", "qlonglong"},
};

using ServiceWrapperTest = StructTest;

// Several rows pin down what a clone shares. Elements of an array stay common to both sides: an
// IndexRange set through c.NodesToRead[0] is seen in r. The array's own size is separate, so
// growing the clone to 5 leaves r with 1. Members held directly, such as RequestHeader or
// ModificationTime, are separate as well, which is why a TimeoutHint set on the clone leaves 0 in
// the original.
TEST_F(ServiceWrapperTest, AttributeServiceStructures)
{
    // MaxAge and ProcessingInterval are doubles in the script and pass the stack unchanged, but
    // they are saved as unsigned 32-bit numbers. So 1500.9 loads as 1500, -1 as 4294967295, NaN as
    // 0, and 10000000000 as 1410065408, which is what remains after taking off 4294967296 twice. A
    // row must choose between viaStack and reload with this in mind.
    checkRows(AttributeRows);
}

// Assigning an object of the wrong class to an element is not an error. With a UaBrowsePath put at
// index 5, the array grows to six elements and the new one is a default UaBrowseDescription. An
// object of the right class is shared instead: d.BrowseDirection = 2, set after d was assigned, is
// visible through r.NodesToBrowse[0].
TEST_F(ServiceWrapperTest, ViewServiceStructures)
{
    // Arrays compare by content, not by identity: two results with separate arrays of three
    // default targets are equal. The mask row combines Object and Variable, 1 and 2, to 3 and
    // expects the combined number to survive the stack although no single enumerator needs to
    // match it.
    checkRows(ViewRows);
}

// A new event filter differs from its copy out of the stack because its arrays change from -1 to
// 0. Setting both lengths to 0 by hand, including the one nested in WhereClause, makes the two
// equal. Saving and loading keeps -1, so there the filter equals a new one without this step.
TEST_F(ServiceWrapperTest, MethodAndMonitoredItemStructures)
{
    // Unlike the constructor with a number, the constructor given another array yields an unset
    // one, so new UaArguments(new UaArguments(2)) has the length 0. Scripts that want the contents
    // have to use clone.
    checkRows(MethodAndMonitoringRows);
}

// The rows that cut a request's text with a negative slice do so to leave out the request header
// at the front. For acknowledgements the last three pieces are enough for two elements: the text
// between elements is '|' and not ', ', so the end of element 0 and the start of element 1 fall
// into one piece.
TEST_F(ServiceWrapperTest, SubscriptionStructures)
{
    // The saved form of a new UaTransferResult is eight bytes: four zero bytes for the good status
    // code, then ffffffff for the size -1 of its array. Changing the default of either member, or
    // their order, changes this text and with it the layout of saved data.
    checkRows(SubscriptionRows);
}

// Setting a body in an ExtensionObject shares it rather than copying it. EventNotifier is changed
// to 5 after setObjectAttributes and is read back as 5 from the item. Asking for a body of another
// type gives null, and the script checks this with === so that undefined would not pass.
TEST_F(ServiceWrapperTest, NodeManagementStructures)
{
    // The slice(-4) on the reference type attributes covers only three fields, IsAbstract,
    // Symmetric and InverseName, since the localized text at the end counts as two pieces.
    checkRows(NodeManagementRows);
}

// Unset members print differently by kind: an array as 'Size: -1 ' with a blank after the number,
// a byte string as 'size=-1, data=NULL', a string as nothing at all. The blank belongs to the
// array text, so it has to be kept in every expected string.
TEST_F(ServiceWrapperTest, QueryStructures)
{
    // FilterOperator is set to 99 to show that the number is carried to the stack and back as it
    // is, without being replaced by a default.
    checkRows(QueryRows);
}

// NaN is unequal to itself, yet a.EURange.equals(a.EURange) is true: comparing an object with
// itself does not get as far as the numbers. The clone has data of its own, so there the NaN is
// compared and the result is false. The same pair of checks is made for ProcessingInterval in
// AttributeRows.
TEST_F(ServiceWrapperTest, InformationModelStructures)
{
    // For UaXVType two conversions meet. Storing 0.1 in single precision gives
    // 0.10000000149011612, and 1e39 lies beyond the largest float, about 3.4e38, so it becomes
    // Infinity. The value -1 is saved as 4294967295, which a float cannot represent, so after
    // loading it reads as the nearest one, 4294967296. UaRange keeps doubles and therefore shows
    // 4294967295 for its -1.5.
    checkRows(InformationModelRows);
}

// The rows of the other tables would pass for an enumeration declared as a plain number too, since
// scripts see only the number. The declared type is therefore checked separately.
TEST_F(ServiceWrapperTest, PropertiesAreTypedAsScriptsSeeThem)
{
    // Value of UaXVType is listed as double although it is stored in single precision; the
    // rounding happens behind the property and cannot be seen from its type.
    checkPropertyTypes(PropertyTypes);
}

// Requests whose script never set a field go out with the wrapper's default,
// not with the stack's.
TEST_F(ServiceWrapperTest, DefaultsThatDifferFromTheStacksReachTheStack)
{
    // The three objects are declared as script variables so that payload can find them by name
    // below. None of their fields is set, so each value that reaches the C structures is a default
    // of the wrapper.
    eval(QStringLiteral("var r = new UaReadRequest(); var m = new UaModifyMonitoredItemsRequest(); var s = new UaServerStatusDataType()"));
    OpcUa_ReadRequest read;
    // The C structure is a plain local with undefined contents until it is initialized. This has
    // to come before copyToC, and also before any Clear, which would otherwise follow wild
    // pointers.
    OpcUa_ReadRequest_Initialize(&read);
    // ASSERT ends the test at once, so the fields below are not compared when the copy has failed.
    ASSERT_EQ(payload(QStringLiteral("r"))->copyToC(&read), OpcUa_Good);
    EXPECT_EQ(read.TimestampsToReturn, OpcUa_TimestampsToReturn_Both);
    // The handle 1 is the wrapper's default as well; the rows for browse, delete and query
    // requests expect the same number from the script side.
    EXPECT_EQ(read.RequestHeader.RequestHandle, 1u);
    // The wrapper's size is -1 here, but the stack is given a count of 0 with a null pointer.
    EXPECT_EQ(read.NoOfNodesToRead, 0);
    EXPECT_EQ(read.NodesToRead, nullptr);
    OpcUa_ReadRequest_Clear(&read);

    OpcUa_ModifyMonitoredItemsRequest modify;
    OpcUa_ModifyMonitoredItemsRequest_Initialize(&modify);
    ASSERT_EQ(payload(QStringLiteral("m"))->copyToC(&modify), OpcUa_Good);
    // A second request type is checked because the default of TimestampsToReturn belongs to each
    // structure, not to a shared base that one test could cover.
    EXPECT_EQ(modify.TimestampsToReturn, OpcUa_TimestampsToReturn_Both);
    OpcUa_ModifyMonitoredItemsRequest_Clear(&modify);

    OpcUa_ServerStatusDataType status;
    OpcUa_ServerStatusDataType_Initialize(&status);
    ASSERT_EQ(payload(QStringLiteral("s"))->copyToC(&status), OpcUa_Good);
    // Unknown is the 7 that InformationModelRows expect for State. A client must not be told
    // another state merely because the script left the field alone.
    EXPECT_EQ(status.State, OpcUa_ServerState_Unknown);
    OpcUa_ServerStatusDataType_Clear(&status);
}

// An UpdateEventDetails holds the events as the stack does, as an array: a
// client's request with three events keeps all three in its wrapper and
// sends all three on.
TEST_F(ServiceWrapperTest, UpdateEventDetailsKeepEveryEvent)
{
    OpcUa_UpdateEventDetails details;
    OpcUa_UpdateEventDetails_Initialize(&details);
    details.NoOfEventData = 3;
    // The array comes from the stack's allocator because OpcUa_UpdateEventDetails_Clear releases
    // it at the end of the test. Memory from new or malloc must not be mixed in here.
    details.EventData = static_cast<OpcUa_HistoryEventFieldList*>(OpcUa_Memory_Alloc(3 * sizeof(OpcUa_HistoryEventFieldList)));
    // The events get 0, 1 and 2 fields. Being all different, they show in the text below if one is
    // lost, repeated or moved.
    for (int i = 0; i < 3; ++i)
    {
        // The allocated memory is raw, so each event is initialized first. Doing this after the
        // count or the pointer is set would wipe them again.
        OpcUa_HistoryEventFieldList_Initialize(&details.EventData[i]);
        details.EventData[i].NoOfEventFields = i;
        // Event 0 has no fields; its pointer stays as Initialize left it, and no block of zero
        // bytes is requested.
        if (i > 0)
        {
            details.EventData[i].EventFields = static_cast<OpcUa_Variant*>(OpcUa_Memory_Alloc(i * sizeof(OpcUa_Variant)));
            for (int f = 0; f < i; ++f)
                OpcUa_Variant_Initialize(&details.EventData[i].EventFields[f]);
        }
    }
    // The payload is built from the C value, but details keeps its own arrays, which is why it
    // still needs the Clear on the last line.
    UaUpdateEventDetailsPrivate* copy = new UaUpdateEventDetailsPrivate(details);
    // The test has no delete for the payload. The holder must live as long as copy is used, and
    // copy is needed until the comparison with attached.
    HeldPayload held = hold(copy);
    // Section 1 is everything after the first 'EventData: ', so the earlier fields do not matter
    // here. Event 0 prints 'Size: 0 ' and not -1, because its size comes from the C count.
    EXPECT_EQ(copy->toString().section(QStringLiteral("EventData: "), 1),
              QStringLiteral("Size: 3 [0] = EventFields: Size: 0 |[1] = EventFields: Size: 1 [0] = Null|"
                             "[2] = EventFields: Size: 2 [0] = Null|[1] = Null"));

    OpcUa_UpdateEventDetails out;
    OpcUa_UpdateEventDetails_Initialize(&out);
    // The assertion also protects the lines below: after a failed copy, out.EventData might be
    // null and index 2 must not be read.
    ASSERT_EQ(copy->copyTo(out), OpcUa_Good);
    EXPECT_EQ(out.NoOfEventData, 3);
    EXPECT_EQ(out.EventData[2].NoOfEventFields, 2);
    // The 0 comes from the stack's Initialize on details. A new wrapper has 1, so this shows that
    // the value was taken from the C structure and was not replaced by the default.
    EXPECT_EQ(out.PerformInsertReplace, 0);

    // Taken over, the C value is left empty and the payload equals its copy.
    UaUpdateEventDetailsPrivate* attached = new UaUpdateEventDetailsPrivate();
    HeldPayload heldAttached = hold(attached);
    // attach moves the arrays of out into the payload instead of copying them, which is why out is
    // not const here and must not be used for its events afterwards.
    attached->attach(out);
    EXPECT_EQ(out.NoOfEventData, 0);
    EXPECT_EQ(out.EventData, nullptr);
    // attached was created with the wrapper's defaults, including 1 for PerformInsertReplace. It
    // can equal copy only if attach has replaced that with 0 along with bringing in the three
    // events and their fields.
    EXPECT_TRUE(*attached == *copy);
    // Clearing out is still correct after attach: its count is 0 and its pointer null, so the
    // events now held by attached are not released twice.
    OpcUa_UpdateEventDetails_Clear(&out);
    // This releases the array allocated by hand above together with the field arrays inside its
    // events.
    OpcUa_UpdateEventDetails_Clear(&details);
}
} // namespace
