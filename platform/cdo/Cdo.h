#pragma once
// The CDO message class as the engine uses it: a MIME message opened from a stream, its text and
// HTML bodies, sender and subject, attachments, related body parts and header fields, saved back
// through the same stream. The class lives in a shared library of its own (VYRCdo.so) that is
// registered as the CDO message class; callers create it with CoCreateInstance and speak only
// these interfaces. Every operation returns an HRESULT; a failed call leaves its description for
// ThrowComError (IComErrorSource on the object that failed).
//
// Strings are BSTRs (UTF-16). Out-parameters of type BSTR receive a new string that the caller
// frees with SysFreeString; interface out-parameters receive an added reference.

#include "platform/com/ComBase.h"
#include "platform/com/Variant.h"

// An automation date: days since 30 December 1899, the fraction the time of day (local time).
using DATE = double;

// {CD000001-8B95-11D1-82DB-00C04FB1625D}
inline constexpr CLSID CLSID_CdoMessage = {
    0xCD000001, 0x8B95, 0x11D1, {0x82, 0xDB, 0x00, 0xC0, 0x4F, 0xB1, 0x62, 0x5D}};

inline constexpr IID IID_IMessage = {
    0xCD000020, 0x8B95, 0x11D1, {0x82, 0xDB, 0x00, 0xC0, 0x4F, 0xB1, 0x62, 0x5D}};
inline constexpr IID IID_IBodyPart = {
    0xCD000021, 0x8B95, 0x11D1, {0x82, 0xDB, 0x00, 0xC0, 0x4F, 0xB1, 0x62, 0x5D}};
inline constexpr IID IID_IBodyParts = {
    0xCD000023, 0x8B95, 0x11D1, {0x82, 0xDB, 0x00, 0xC0, 0x4F, 0xB1, 0x62, 0x5D}};
inline constexpr IID IID_IDataSource = {
    0xCD000029, 0x8B95, 0x11D1, {0x82, 0xDB, 0x00, 0xC0, 0x4F, 0xB1, 0x62, 0x5D}};
inline constexpr IID IID_IFields = {
    0xCD00002A, 0x8B95, 0x11D1, {0x82, 0xDB, 0x00, 0xC0, 0x4F, 0xB1, 0x62, 0x5D}};
inline constexpr IID IID_IField = {
    0xCD00002B, 0x8B95, 0x11D1, {0x82, 0xDB, 0x00, 0xC0, 0x4F, 0xB1, 0x62, 0x5D}};

// Reference types of AddRelatedBodyPart.
enum CdoReferenceType : LONG
{
    cdoRefTypeId = 0,       // the reference is a content id
    cdoRefTypeLocation = 1, // the reference is a location (Content-Location)
};

// Field names the system reads and writes.
inline constexpr char16_t cdoFieldFrom[] = u"urn:schemas:mailheader:from";
inline constexpr char16_t cdoFieldContentId[] = u"urn:schemas:mailheader:Content-ID";

struct IField : IUnknown
{
    // The field's value: VT_BSTR with the decoded header text, VT_EMPTY when the header is absent.
    virtual HRESULT get_Value(VARIANT* value) = 0;
    // Sets the value (VT_BSTR; VT_EMPTY removes the header). Takes effect on IFields::Update.
    virtual HRESULT put_Value(VARIANT value) = 0;

protected:
    ~IField() = default;
};

struct IFields : IUnknown
{
    // The field of that name (header fields as "urn:schemas:mailheader:<name>", names compared
    // without case). A field that the message does not hold is still returned, with an empty value.
    virtual HRESULT get_Item(BSTR name, IField** field) = 0;
    // Writes the values put since the last Update into the message or body part.
    virtual HRESULT Update() = 0;

protected:
    ~IFields() = default;
};

struct IBodyPart : IUnknown
{
    virtual HRESULT get_Fields(IFields** fields) = 0;
    // The attachment's file name (RFC 2231 and 2047 decoded); empty when it has none.
    virtual HRESULT get_FileName(BSTR* name) = 0;

protected:
    ~IBodyPart() = default;
};

struct IBodyParts : IUnknown
{
    virtual HRESULT get_Count(LONG* count) = 0;
    // Items count from 1.
    virtual HRESULT get_Item(LONG index, IBodyPart** part) = 0;

protected:
    ~IBodyParts() = default;
};

struct IDataSource : IUnknown
{
    // Reads the whole message from the source. The only interface name understood is "IStream"
    // (source an IStream, read from position 0).
    virtual HRESULT OpenObject(IUnknown* source, BSTR interfaceName) = 0;
    // Writes the message back into the source it was opened from: serialised whole first, then
    // written from position 0, the size set and the stream committed.
    virtual HRESULT Save() = 0;

protected:
    ~IDataSource() = default;
};

struct IMessage : IUnknown
{
    virtual HRESULT get_DataSource(IDataSource** source) = 0;

    virtual HRESULT get_From(BSTR* from) = 0;
    virtual HRESULT put_From(BSTR from) = 0;
    virtual HRESULT get_Subject(BSTR* subject) = 0;
    virtual HRESULT put_Subject(BSTR subject) = 0;
    virtual HRESULT get_To(BSTR* to) = 0;
    virtual HRESULT get_CC(BSTR* cc) = 0;
    // The Date header as local time; E_FAIL (with a description) when there is none.
    virtual HRESULT get_SentOn(DATE* sentOn) = 0;

    // The main text/plain and text/html parts; S_FALSE and nullptr when the message has none.
    virtual HRESULT get_TextBodyPart(IBodyPart** part) = 0;
    virtual HRESULT get_HTMLBodyPart(IBodyPart** part) = 0;
    // Decoded body texts with CR LF line ends; empty when the message has no such body.
    virtual HRESULT get_TextBody(BSTR* text) = 0;
    virtual HRESULT put_TextBody(BSTR text) = 0;
    virtual HRESULT get_HTMLBody(BSTR* html) = 0;
    virtual HRESULT put_HTMLBody(BSTR html) = 0;

    // The message's header fields.
    virtual HRESULT get_Fields(IFields** fields) = 0;

    // The message's attachments, in the order they appear.
    virtual HRESULT get_Attachments(IBodyParts** attachments) = 0;
    // Attaches a local file (url a file path; a URL of another scheme is never fetched).
    virtual HRESULT AddAttachment(BSTR url, BSTR userName, BSTR password, IBodyPart** part) = 0;
    // Adds a file as a related part of the HTML body, referenced as `reference` of the given type.
    virtual HRESULT AddRelatedBodyPart(BSTR url, BSTR reference, LONG referenceType, BSTR userName,
                                       BSTR password, IBodyPart** part) = 0;

protected:
    ~IMessage() = default;
};
