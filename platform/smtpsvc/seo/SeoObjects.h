#pragma once
// The objects of the event-binding database as the library VYRSeo.so serves them. Collections
// of source types, event types and sources are snapshots taken when they are asked for; the
// bindings of one source and event type read the database on every call, so a removal shows at
// once. A binding keeps its changes until Save writes them.

#include "platform/smtpsvc/BindingDatabase.h"
#include "platform/smtpsvc/Seo.h"

// Creates the two classes that the library registers; S_OK with one reference in *object.
HRESULT CreateSeoEventUtil(REFIID iid, void** object);
HRESULT CreateSeoEventManager(REFIID iid, void** object);
