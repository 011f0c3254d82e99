#pragma once
// The SMTP service's event-binding database as COM objects: the event manager with its source
// types, their event types and sources, each source's binding manager with the bindings of one
// event type, a binding's property bags, and the event utility. The objects are served by the
// library VYRSeo.so, which `vyr-smtpsvc install` registers under the two class ids below; a
// machine where it is not registered has no SMTP service.
//
// Collections are addressed by a VT_I4 variant from 1 to Count or by a VT_BSTR variant holding an
// identifier; an item that does not exist answers S_FALSE with a null pointer. Identifiers are
// GUIDs in braced text and compare as GUIDs (letter case ignored).

#include "platform/com/ComBase.h"
#include "platform/com/Variant.h"

// {A1E041D0-CD73-11D0-A9F8-00AA00685C74}
inline constexpr CLSID CLSID_CEventUtil = {
    0xA1E041D0, 0xCD73, 0x11D0, {0xA9, 0xF8, 0x00, 0xAA, 0x00, 0x68, 0x5C, 0x74}};
// {35172920-A700-11D0-A9EA-00AA00685C74}
inline constexpr CLSID CLSID_CEventManager = {
    0x35172920, 0xA700, 0x11D0, {0xA9, 0xEA, 0x00, 0xAA, 0x00, 0x68, 0x5C, 0x74}};

inline constexpr IID IID_IEventManager = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x01}};
inline constexpr IID IID_IEventSourceTypes = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x02}};
inline constexpr IID IID_IEventSourceType = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x03}};
inline constexpr IID IID_IEventTypes = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x04}};
inline constexpr IID IID_IEventType = {0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x05}};
inline constexpr IID IID_IEventSources = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x06}};
inline constexpr IID IID_IEventSource = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x07}};
inline constexpr IID IID_IEventBindingManager = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x08}};
inline constexpr IID IID_IEventBindings = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x09}};
inline constexpr IID IID_IEventBinding = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x0A}};
inline constexpr IID IID_IEventPropertyBag = {
    0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x0B}};
inline constexpr IID IID_IEventUtil = {0x5F6012B1, 0x2C31, 0x4E0B, {0x8D, 0x11, 0x6A, 0x20, 0x3C, 0x91, 0x05, 0x0C}};

// A bag of named values (VT_BSTR or VT_I4). Names compare without regard to letter case.
struct IEventPropertyBag : IUnknown
{
    // value receives a copy; VT_EMPTY and S_FALSE when there is no such property.
    virtual HRESULT Item(const VARIANT* name, VARIANT* value) = 0;
    // Adds or replaces a property (kept with the binding when the binding is saved).
    virtual HRESULT Add(BSTR name, const VARIANT* value) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;

protected:
    ~IEventPropertyBag() = default;
};

struct IEventBinding : IUnknown
{
    virtual HRESULT get_ID(BSTR* id) = 0;
    virtual HRESULT get_DisplayName(BSTR* name) = 0;
    virtual HRESULT put_DisplayName(BSTR name) = 0;
    virtual HRESULT get_SinkClass(BSTR* sinkClass) = 0;
    virtual HRESULT put_SinkClass(BSTR sinkClass) = 0;
    virtual HRESULT get_SourceProperties(IEventPropertyBag** properties) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;
    // Writes the binding into the database; until then changes stay in this object.
    virtual HRESULT Save() = 0;

protected:
    ~IEventBinding() = default;
};

struct IEventBindings : IUnknown
{
    virtual HRESULT Item(const VARIANT* index, IEventBinding** binding) = 0;
    // A new binding with that identifier, stored by its Save.
    virtual HRESULT Add(BSTR id, IEventBinding** binding) = 0;
    // Removes the binding from the database at once.
    virtual HRESULT Remove(const VARIANT* index) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;

protected:
    ~IEventBindings() = default;
};

struct IEventBindingManager : IUnknown
{
    // The bindings of one event type (its identifier) on this source.
    virtual HRESULT get_Bindings(BSTR eventType, IEventBindings** bindings) = 0;

protected:
    ~IEventBindingManager() = default;
};

struct IEventSource : IUnknown
{
    virtual HRESULT get_ID(BSTR* id) = 0;
    virtual HRESULT get_DisplayName(BSTR* name) = 0;
    virtual HRESULT GetBindingManager(IEventBindingManager** manager) = 0;

protected:
    ~IEventSource() = default;
};

struct IEventSources : IUnknown
{
    virtual HRESULT Item(const VARIANT* index, IEventSource** source) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;

protected:
    ~IEventSources() = default;
};

struct IEventType : IUnknown
{
    virtual HRESULT get_ID(BSTR* id) = 0;
    virtual HRESULT get_DisplayName(BSTR* name) = 0;

protected:
    ~IEventType() = default;
};

struct IEventTypes : IUnknown
{
    virtual HRESULT Item(const VARIANT* index, IEventType** eventType) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;

protected:
    ~IEventTypes() = default;
};

struct IEventSourceType : IUnknown
{
    virtual HRESULT get_ID(BSTR* id) = 0;
    virtual HRESULT get_DisplayName(BSTR* name) = 0;
    virtual HRESULT get_EventTypes(IEventTypes** eventTypes) = 0;
    virtual HRESULT get_Sources(IEventSources** sources) = 0;

protected:
    ~IEventSourceType() = default;
};

struct IEventSourceTypes : IUnknown
{
    virtual HRESULT Item(const VARIANT* index, IEventSourceType** sourceType) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;

protected:
    ~IEventSourceTypes() = default;
};

struct IEventManager : IUnknown
{
    virtual HRESULT get_SourceTypes(IEventSourceTypes** sourceTypes) = 0;

protected:
    ~IEventManager() = default;
};

struct IEventUtil : IUnknown
{
    // A new, unique identifier in braced text.
    virtual HRESULT GetNewGUID(BSTR* guid) = 0;
    // The identifier derived from a base identifier and an index (the source of SMTP virtual
    // service n from the sources' base): the base's first 32 bits plus the index.
    virtual HRESULT GetIndexedGUID(BSTR base, LONG index, BSTR* guid) = 0;

protected:
    ~IEventUtil() = default;
};

// The platform's OleRun: objects here are running once created. S_OK for any object.
inline HRESULT OleRun(IUnknown* object)
{
    return object == nullptr ? E_INVALIDARG : S_OK;
}
