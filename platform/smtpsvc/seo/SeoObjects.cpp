/*
 * Serves the event-binding database as COM objects. The event manager reads the database once and
 * hands out snapshot collections: source types, then their event types and sources, then a binding
 * manager for each source. Below the binding manager, the bindings collection rereads the database
 * on every call. Every object comes from NewObject with one reference, which HandOut passes to the
 * caller, and each one answers only IUnknown and its own interface. A binding keeps its record in
 * a shared_ptr that its property bags also hold, so edits made through either stay in memory until
 * Save writes them through CBindingDatabase::Modify.
 */
#include "platform/smtpsvc/seo/SeoObjects.h"

#include "platform/com/ComGuid.h"
#include "platform/com/ComObject.h"
#include "platform/win32/SystemMessage.h"

#include <memory>
#include <random>

namespace
{
// A new object of class T with one reference; T::Init receives the arguments.
template <class T, class... Args> CComObjectT<T>* NewObject(Args&&... args)
{
    // The reference taken here is the one the caller ends up owning, because HandOut passes the
    // pointer out without adding another, so each object handed out starts with a count of one.
    auto* object = new CComObjectT<T>();
    object->AddRef();
    object->Init(std::forward<Args>(args)...);
    return object;
}

// Casts instead of calling QueryInterface, so TInterface must be a base of T, and it never fails.
template <class TInterface, class T> HRESULT HandOut(CComObjectT<T>* object, TInterface** out)
{
    *out = static_cast<TInterface*>(object);
    return S_OK;
}

HRESULT PutString(std::u16string_view text, BSTR* out)
{
    // Returns E_OUTOFMEMORY when SysAllocString gives null, so a caller can tell a failed copy
    // from success.
    if (out == nullptr)
        return E_POINTER;
    *out = SysAllocString(text);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// The position (0-based) that a collection item variant names among `count` items whose
// identifiers `idOf` gives: an index from 1 to count, or an identifier. -1 when there is none.
template <class IdOf> long ResolveIndex(const VARIANT* index, std::size_t count, IdOf idOf)
{
    if (index == nullptr)
        return -1;
    // With count 3, a VT_I4 of 2 gives position 1, while 0 or 4 give -1; integers are 1-based, but
    // the result is 0-based.
    if (index->vt == VT_I4)
        return index->lVal >= 1 && static_cast<std::size_t>(index->lVal) <= count ? index->lVal - 1 : -1;
    if (index->vt == VT_BSTR)
    {
        // A VT_BSTR names the first item whose identifier CBindingDatabase::SameId matches; any
        // other variant type falls through to -1.
        const std::u16string id = BstrToString(index->bstrVal);
        for (std::size_t i = 0; i < count; ++i)
            if (CBindingDatabase::SameId(idOf(i), id))
                return static_cast<long>(i);
    }
    return -1;
}

// Answers IUnknown and the named interface with the same pointer, which is why each class below
// derives from exactly one event interface.
#define SEO_INTERFACE_MAP(Interface)                                                                         \
    HRESULT InternalQueryInterface(REFIID iid, void** object)                                                \
    {                                                                                                        \
        if (iid != IID_IUnknown && iid != IID_##Interface)                                                   \
            return E_NOINTERFACE;                                                                            \
        *object = static_cast<Interface*>(this);                                                             \
        return S_OK;                                                                                         \
    }

// Where a binding lives in the database.
struct BindingPlace
{
    std::u16string sourceType;
    std::u16string source;
    // Selects one binding list within the source.
    std::u16string eventType;
};

// Views the source properties of one binding record through the same shared_ptr as the CSeoBinding
// that made it, so Add changes what that binding's Save writes, and nothing reaches the database
// before then.
class CSeoPropertyBag : public IEventPropertyBag, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventPropertyBag)
    void Init(std::shared_ptr<CSeoBindingRecord> record) { m_record = std::move(record); }

    HRESULT Item(const VARIANT* name, VARIANT* value) override
    {
        if (name == nullptr || value == nullptr)
            return E_POINTER;
        VariantInit(value);
        if (name->vt != VT_BSTR)
            return E_INVALIDARG;
        // A name that is not found leaves value as VT_EMPTY, from VariantInit above, and returns
        // S_FALSE.
        const CSeoProperty* property = m_record->FindProperty(BstrToString(name->bstrVal));
        if (property == nullptr)
            return S_FALSE;
        // A property holds either a LONG or a string, so anything that is not a LONG is read as
        // the string alternative.
        if (const auto* number = std::get_if<LONG>(&property->value))
        {
            value->vt = VT_I4;
            value->lVal = *number;
            return S_OK;
        }
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(std::get<std::u16string>(property->value));
        return S_OK;
    }
    HRESULT Add(BSTR name, const VARIANT* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        if (value->vt == VT_I4)
            m_record->SetProperty(BstrToString(name), value->lVal);
        else if (value->vt == VT_BSTR)
            m_record->SetProperty(BstrToString(name), BstrToString(value->bstrVal));
        else
            return E_INVALIDARG; // the database keeps strings and 32-bit integers
        return S_OK;
    }
    // Counts the shared record as it stands, including Adds that have not been saved.
    HRESULT get_Count(LONG* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<LONG>(m_record->sourceProperties.size());
        return S_OK;
    }

private:
    std::shared_ptr<CSeoBindingRecord> m_record;
};

// One binding as an editable copy: Init copies the record out of the list it came from, so puts
// change only this object and its property bags until Save.
class CSeoBinding : public IEventBinding, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventBinding)
    void Init(BindingPlace place, CSeoBindingRecord record)
    {
        m_place = std::move(place);
        // Shared so that property bags handed out by get_SourceProperties see and change this same
        // record.
        m_record = std::make_shared<CSeoBindingRecord>(std::move(record));
    }

    HRESULT get_ID(BSTR* id) override { return PutString(m_record->id, id); }
    HRESULT get_DisplayName(BSTR* name) override { return PutString(m_record->displayName, name); }
    HRESULT put_DisplayName(BSTR name) override
    {
        m_record->displayName = BstrToString(name);
        return S_OK;
    }
    HRESULT get_SinkClass(BSTR* sinkClass) override { return PutString(m_record->sinkClass, sinkClass); }
    HRESULT put_SinkClass(BSTR sinkClass) override
    {
        m_record->sinkClass = BstrToString(sinkClass);
        return S_OK;
    }
    HRESULT get_SourceProperties(IEventPropertyBag** properties) override
    {
        if (properties == nullptr)
            return E_POINTER;
        return HandOut(NewObject<CSeoPropertyBag>(m_record), properties);
    }
    HRESULT get_Enabled(VARIANT_BOOL* enabled) override
    {
        if (enabled == nullptr)
            return E_POINTER;
        *enabled = m_record->enabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Enabled(VARIANT_BOOL enabled) override
    {
        m_record->enabled = enabled != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Save() override
    {
        // Copied before Modify runs the lambda, so the lambda writes exactly this value.
        const CSeoBindingRecord record = *m_record;
        return CBindingDatabase::Modify(
            [&](CSeoDatabase& database, bool& changed)
            {
                // The source is looked up again in the database that Modify supplies; if it has
                // been removed, the call fails with ERROR_FILE_NOT_FOUND and changed stays unset.
                CSeoSourceRecord* source = database.FindSource(m_place.sourceType, m_place.source);
                if (source == nullptr)
                    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
                // Asked with true, whereas Remove asks with false and checks for null; here the
                // list is dereferenced directly.
                std::vector<CSeoBindingRecord>& bindings = *source->FindBindings(m_place.eventType, true);
                // Set before the search because both outcomes below, replacing and appending,
                // change the database.
                changed = true;
                // A binding whose id SameId matches is overwritten in place; otherwise the record
                // is appended, which is how a binding made by CSeoBindings::Add first lands in the
                // database.
                for (CSeoBindingRecord& existing : bindings)
                    if (CBindingDatabase::SameId(existing.id, record.id))
                    {
                        existing = record;
                        return S_OK;
                    }
                bindings.push_back(record);
                return S_OK;
            });
    }

private:
    BindingPlace m_place;
    std::shared_ptr<CSeoBindingRecord> m_record;
};

// The bindings of one source and event type: it stores only their place, rereads the database in
// Item and get_Count, and edits it inside Modify in Remove.
class CSeoBindings : public IEventBindings, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventBindings)
    void Init(BindingPlace place) { m_place = std::move(place); }

    HRESULT Item(const VARIANT* index, IEventBinding** binding) override
    {
        if (binding == nullptr)
            return E_POINTER;
        *binding = nullptr;
        std::vector<CSeoBindingRecord> bindings;
        if (const HRESULT result = ReadBindings(bindings); FAILED(result))
            return result;
        // The index is resolved against the list just read; an unknown one returns S_FALSE with
        // *binding left null, and a known one yields a binding holding a copy of that record.
        const long position =
            ResolveIndex(index, bindings.size(), [&](std::size_t i) { return bindings[i].id; });
        if (position < 0)
            return S_FALSE;
        return HandOut(NewObject<CSeoBinding>(m_place, bindings[static_cast<std::size_t>(position)]),
                       binding);
    }
    HRESULT Add(BSTR id, IEventBinding** binding) override
    {
        if (binding == nullptr)
            return E_POINTER;
        CSeoBindingRecord record;
        record.id = BstrToString(id);
        GUID guid{};
        // The id must parse as a GUID. Nothing is stored here: the new binding reaches the
        // database only when its Save runs, which appends it or replaces a binding with the same
        // id.
        if (!GuidFromString(record.id, guid))
            return E_INVALIDARG;
        return HandOut(NewObject<CSeoBinding>(m_place, std::move(record)), binding);
    }
    HRESULT Remove(const VARIANT* index) override
    {
        return CBindingDatabase::Modify(
            [&](CSeoDatabase& database, bool& changed)
            {
                CSeoSourceRecord* source = database.FindSource(m_place.sourceType, m_place.source);
                std::vector<CSeoBindingRecord>* bindings =
                    source ? source->FindBindings(m_place.eventType, false) : nullptr;
                // A missing source, a missing list for the event type, or an index that names no
                // binding each give ERROR_FILE_NOT_FOUND with changed unset, so Modify is told
                // nothing changed.
                if (bindings == nullptr)
                    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
                const long position =
                    ResolveIndex(index, bindings->size(), [&](std::size_t i) { return (*bindings)[i].id; });
                if (position < 0)
                    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
                // position is non-negative here and below the list size, so the iterator stays
                // inside the list.
                bindings->erase(bindings->begin() + position);
                changed = true;
                return S_OK;
            });
    }
    HRESULT get_Count(LONG* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        std::vector<CSeoBindingRecord> bindings;
        // On a failed read the vector stays empty, so *count becomes 0 and the read's error is
        // returned alongside it.
        const HRESULT result = ReadBindings(bindings);
        *count = static_cast<LONG>(bindings.size());
        return result;
    }

private:
    // Reads the whole database into a local copy on each call. A source with no list for this
    // event type gives an empty vector and S_OK, while a missing source is an error.
    HRESULT ReadBindings(std::vector<CSeoBindingRecord>& bindings) const
    {
        CSeoDatabase database;
        const HRESULT result = CBindingDatabase::Read(database);
        if (FAILED(result))
            return result;
        CSeoSourceRecord* source = database.FindSource(m_place.sourceType, m_place.source);
        if (source == nullptr)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); // the source was removed meanwhile
        if (const auto* found = source->FindBindings(m_place.eventType))
            bindings = *found;
        return S_OK;
    }

    BindingPlace m_place;
};

// Ties one source to its source type; each get_Bindings call builds a new collection for the event
// type given, without reading the database.
class CSeoBindingManager : public IEventBindingManager, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventBindingManager)
    void Init(std::u16string sourceType, std::u16string source)
    {
        m_sourceType = std::move(sourceType);
        m_source = std::move(source);
    }

    HRESULT get_Bindings(BSTR eventType, IEventBindings** bindings) override
    {
        if (bindings == nullptr)
            return E_POINTER;
        return HandOut(NewObject<CSeoBindings>(BindingPlace{m_sourceType, m_source, BstrToString(eventType)}),
                       bindings);
    }

private:
    std::u16string m_sourceType;
    std::u16string m_source;
};

// Init copies the source record, so ID and display name reflect the read that produced the
// enclosing collection; the source type id is kept for the binding manager.
class CSeoSource : public IEventSource, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventSource)
    void Init(std::u16string sourceType, CSeoSourceRecord record)
    {
        m_sourceType = std::move(sourceType);
        m_record = std::move(record);
    }

    HRESULT get_ID(BSTR* id) override { return PutString(m_record.id, id); }
    HRESULT get_DisplayName(BSTR* name) override { return PutString(m_record.displayName, name); }
    HRESULT GetBindingManager(IEventBindingManager** manager) override
    {
        if (manager == nullptr)
            return E_POINTER;
        // The source's own id becomes the source part of the BindingPlace that the bindings
        // collection will look up.
        return HandOut(NewObject<CSeoBindingManager>(m_sourceType, m_record.id), manager);
    }

private:
    std::u16string m_sourceType;
    CSeoSourceRecord m_record;
};

// A snapshot of the sources of one source type, indexed from 1 or by id through ResolveIndex.
class CSeoSources : public IEventSources, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventSources)
    void Init(std::u16string sourceType, std::vector<CSeoSourceRecord> sources)
    {
        m_sourceType = std::move(sourceType);
        m_sources = std::move(sources);
    }

    HRESULT Item(const VARIANT* index, IEventSource** source) override
    {
        if (source == nullptr)
            return E_POINTER;
        *source = nullptr;
        const long position =
            ResolveIndex(index, m_sources.size(), [&](std::size_t i) { return m_sources[i].id; });
        if (position < 0)
            return S_FALSE;
        return HandOut(NewObject<CSeoSource>(m_sourceType, m_sources[static_cast<std::size_t>(position)]),
                       source);
    }
    HRESULT get_Count(LONG* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<LONG>(m_sources.size());
        return S_OK;
    }

private:
    std::u16string m_sourceType;
    std::vector<CSeoSourceRecord> m_sources;
};

class CSeoEventType : public IEventType, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventType)
    void Init(CSeoEventTypeRecord record) { m_record = std::move(record); }

    HRESULT get_ID(BSTR* id) override { return PutString(m_record.id, id); }
    HRESULT get_DisplayName(BSTR* name) override { return PutString(m_record.displayName, name); }

private:
    CSeoEventTypeRecord m_record;
};

// A snapshot of one source type's event types; each Item returns a new object holding a copy of
// the chosen record.
class CSeoEventTypes : public IEventTypes, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventTypes)
    void Init(std::vector<CSeoEventTypeRecord> eventTypes) { m_eventTypes = std::move(eventTypes); }

    HRESULT Item(const VARIANT* index, IEventType** eventType) override
    {
        if (eventType == nullptr)
            return E_POINTER;
        *eventType = nullptr;
        const long position =
            ResolveIndex(index, m_eventTypes.size(), [&](std::size_t i) { return m_eventTypes[i].id; });
        if (position < 0)
            return S_FALSE;
        return HandOut(NewObject<CSeoEventType>(m_eventTypes[static_cast<std::size_t>(position)]), eventType);
    }
    HRESULT get_Count(LONG* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<LONG>(m_eventTypes.size());
        return S_OK;
    }

private:
    std::vector<CSeoEventTypeRecord> m_eventTypes;
};

class CSeoSourceType : public IEventSourceType, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventSourceType)
    void Init(CSeoSourceTypeRecord record) { m_record = std::move(record); }

    HRESULT get_ID(BSTR* id) override { return PutString(m_record.id, id); }
    HRESULT get_DisplayName(BSTR* name) override { return PutString(m_record.displayName, name); }
    HRESULT get_EventTypes(IEventTypes** eventTypes) override
    {
        if (eventTypes == nullptr)
            return E_POINTER;
        // Both collections are built from copies of this record's vectors, so they do not change
        // after the read that filled it.
        return HandOut(NewObject<CSeoEventTypes>(m_record.eventTypes), eventTypes);
    }
    HRESULT get_Sources(IEventSources** sources) override
    {
        if (sources == nullptr)
            return E_POINTER;
        // m_record.id is the source type's id, which each CSeoSource passes on to its binding
        // manager.
        return HandOut(NewObject<CSeoSources>(m_record.id, m_record.sources), sources);
    }

private:
    CSeoSourceTypeRecord m_record;
};

// The top-level snapshot made by CSeoEventManager, with the same 1-based or by-id indexing as the
// other collections.
class CSeoSourceTypes : public IEventSourceTypes, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventSourceTypes)
    void Init(std::vector<CSeoSourceTypeRecord> sourceTypes) { m_sourceTypes = std::move(sourceTypes); }

    HRESULT Item(const VARIANT* index, IEventSourceType** sourceType) override
    {
        if (sourceType == nullptr)
            return E_POINTER;
        *sourceType = nullptr;
        const long position =
            ResolveIndex(index, m_sourceTypes.size(), [&](std::size_t i) { return m_sourceTypes[i].id; });
        if (position < 0)
            return S_FALSE;
        return HandOut(NewObject<CSeoSourceType>(m_sourceTypes[static_cast<std::size_t>(position)]),
                       sourceType);
    }
    HRESULT get_Count(LONG* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<LONG>(m_sourceTypes.size());
        return S_OK;
    }

private:
    std::vector<CSeoSourceTypeRecord> m_sourceTypes;
};

// The only object that reads the database for the upper levels: one Read whose source types are
// moved into the collection, so everything reached from it reflects that moment, except bindings,
// which are read again.
class CSeoEventManager : public IEventManager, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventManager)

    HRESULT get_SourceTypes(IEventSourceTypes** sourceTypes) override
    {
        if (sourceTypes == nullptr)
            return E_POINTER;
        *sourceTypes = nullptr;
        CSeoDatabase database;
        if (const HRESULT result = CBindingDatabase::Read(database); FAILED(result))
            return result;
        return HandOut(NewObject<CSeoSourceTypes>(std::move(database.sourceTypes)), sourceTypes);
    }
};

class CSeoEventUtil : public IEventUtil, public CComObjectRootBase
{
public:
    SEO_INTERFACE_MAP(IEventUtil)

    HRESULT GetNewGUID(BSTR* guid) override
    {
        // One generator per thread, seeded once from std::random_device, so concurrent calls share
        // no state and take no lock.
        static thread_local std::mt19937_64 generator{std::random_device{}()};
        GUID value{};
        const std::uint64_t high = generator(), low = generator();
        // Data1 takes the upper 32 bits of high and Data2 the next 16. Data3 keeps only the low 12
        // bits of high under the version nibble, so bits 12 to 15 of high go unused.
        value.Data1 = static_cast<DWORD>(high >> 32);
        value.Data2 = static_cast<WORD>(high >> 16);
        value.Data3 = static_cast<WORD>((high & 0x0FFF) | 0x4000); // version 4, random
        for (int i = 0; i < 8; ++i)
            value.Data4[i] = static_cast<BYTE>(low >> (8 * i));
        // Sets the two top bits to 10 for the RFC 4122 variant: a first byte of 0xFF becomes 0xBF,
        // and one of 0x00 becomes 0x80.
        value.Data4[0] = static_cast<BYTE>((value.Data4[0] & 0x3F) | 0x80);
        return PutString(GuidToWideString(value), guid);
    }
    HRESULT GetIndexedGUID(BSTR base, LONG index, BSTR* guid) override
    {
        // The derivation belongs to CBindingDatabase::IndexedGuid, and an empty result is treated
        // as failure.
        const std::u16string derived = CBindingDatabase::IndexedGuid(BstrToString(base), index);
        if (derived.empty())
            return E_INVALIDARG;
        return PutString(derived, guid);
    }
};

// Only the two top classes go through CreateInstance, which takes the requested iid; everything
// below them comes from NewObject.
template <class T> HRESULT CreateTopObject(REFIID iid, void** object)
{
    return CComObjectT<T>::CreateInstance(iid, object);
}
} // namespace

HRESULT CreateSeoEventUtil(REFIID iid, void** object)
{
    return CreateTopObject<CSeoEventUtil>(iid, object);
}

HRESULT CreateSeoEventManager(REFIID iid, void** object)
{
    return CreateTopObject<CSeoEventManager>(iid, object);
}
