#pragma once
// The CDO message class: a MIME message opened from a stream and saved back through it.

#include "platform/cdo/Cdo.h"
#include "platform/cdo/MessageBodyBytes.h"
#include "platform/cdo/MimeDocument.h"
#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtrT.h"
#include "platform/com/ContentBuffer.h"
#include "platform/com/Stream.h"

#include <memory>
#include <string>

class CCdoMessage : public IMessage,
                    public IDataSource,
                    public IMessageBodyBytes,
                    public IComErrorSource,
                    public CComObjectRootBase
{
public:
    HRESULT FinalConstruct();
    HRESULT InternalQueryInterface(REFIID iid, void** object);

    // IMessage
    HRESULT get_DataSource(IDataSource** source) override;
    HRESULT get_From(BSTR* from) override;
    HRESULT put_From(BSTR from) override;
    HRESULT get_Subject(BSTR* subject) override;
    HRESULT put_Subject(BSTR subject) override;
    HRESULT get_To(BSTR* to) override;
    HRESULT get_CC(BSTR* cc) override;
    HRESULT get_SentOn(DATE* sentOn) override;
    HRESULT get_TextBodyPart(IBodyPart** part) override;
    HRESULT get_HTMLBodyPart(IBodyPart** part) override;
    HRESULT get_TextBody(BSTR* text) override;
    HRESULT put_TextBody(BSTR text) override;
    HRESULT get_HTMLBody(BSTR* html) override;
    HRESULT put_HTMLBody(BSTR html) override;
    HRESULT get_Fields(IFields** fields) override;
    HRESULT get_Attachments(IBodyParts** attachments) override;
    HRESULT AddAttachment(BSTR url, BSTR userName, BSTR password, IBodyPart** part) override;
    HRESULT AddRelatedBodyPart(BSTR url, BSTR reference, LONG referenceType, BSTR userName, BSTR password,
                               IBodyPart** part) override;

    // IDataSource
    HRESULT OpenObject(IUnknown* source, BSTR interfaceName) override;
    HRESULT Save() override;

    // IMessageBodyBytes
    HRESULT ViewBody(BOOL html, const char** data, std::size_t* size) override;
    HRESULT PutBody(BOOL html, const CBodyPiece* pieces, std::size_t count) override;
    HRESULT ViewLatin1Body(BOOL html, const char** data, std::size_t* size) override;
    HRESULT ReserveBody(BOOL html, std::size_t size, std::size_t added, char** data) override;

    // IComErrorSource
    HRESULT GetErrorDescription(BSTR* description) override;

private:
    HRESULT LendBody(BOOL html, bool latin1, const char** data, std::size_t* size);
    HRESULT GetHeaderText(const char* name, BSTR* text);
    // Puts a header value unless it equals what get returns, so an unchanged value leaves the
    // field's bytes as they are.
    HRESULT PutHeaderText(const char* name, BSTR value, bool address);
    HRESULT GetBodyPart(const char* subtype, IBodyPart** part);
    HRESULT GetBody(const char* subtype, BSTR* text);
    // Fails, saying why, when the body part cannot be rewritten without loss.
    HRESULT RefuseLossyRewrite(const CMimePart& part, std::u16string_view which);
    HRESULT WriteToStream(std::string_view content);
    void KeepWritten(IContentBuffer* buffer, std::string& content);
    // The document, read again from the content last written where a save left it spent.
    const std::shared_ptr<CMimeDocument>& Document();
    // Whether the stream's content is still the very bytes the document was read from.
    bool StreamHoldsSource(IContentBuffer* buffer) const;
    HRESULT CommitStream();

    std::shared_ptr<CMimeDocument> m_document;
    // What the document is read from again when none is held.
    std::string m_written;
    std::string_view m_writtenView;
    CComPtrT<IUnknown> m_writtenKeeper;
    CComPtrT<IStream> m_stream;
};
