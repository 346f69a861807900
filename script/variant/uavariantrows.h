#ifndef UAVARIANTROWS_H
#define UAVARIANTROWS_H

// The value accessors of the Variant, one row per built-in type, in the order
// of the handle's slots. The slots, their definitions and the tests that walk
// every kind all expand these rows.

// Scalar numbers: the type and the number type scripts set and get it as.
#define UA_VARIANT_NUMBER_ROWS(X) \
    X(Boolean, bool)              \
    X(SByte, int)                 \
    X(Byte, uint)                 \
    X(Int16, int)                 \
    X(UInt16, uint)               \
    X(Int32, int)                 \
    X(UInt32, uint)               \
    X(Int64, qlonglong)           \
    X(UInt64, qulonglong)         \
    X(Float, double)              \
    X(Double, double)

// Values a Variant shares as a nested payload, after DateTime and String.
#define UA_VARIANT_VALUE_ROWS(X) \
    X(Guid)                      \
    X(ByteString)                \
    X(XmlElement)                \
    X(NodeId)                    \
    X(ExpandedNodeId)            \
    X(StatusCode)                \
    X(QualifiedName)             \
    X(LocalizedText)             \
    X(ExtensionObject)           \
    X(DataValue)

// Element types of arrays and matrices; the array class of each is
// Ua<Name>sClass.
#define UA_VARIANT_ELEMENT_ROWS(X)                                                                            \
    X(Boolean) X(SByte) X(Byte) X(Int16) X(UInt16) X(Int32) X(UInt32) X(Int64) X(UInt64) X(Float) X(Double) \
    X(String) X(DateTime) UA_VARIANT_VALUE_ROWS(X) X(Variant)

#endif // UAVARIANTROWS_H
