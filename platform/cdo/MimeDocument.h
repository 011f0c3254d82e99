#pragma once
// A MIME message held as its source bytes and the tree of its entities, with the operations the
// message class offers on it: finding the bodies and attachments, reading and replacing body
// texts, adding parts, and writing the whole message. Only what a call changes is written anew.
// The source bytes are the document's own, or a view of bytes that a keeper holds unchanged.

#include "platform/cdo/MessageBodyBytes.h"
#include "platform/cdo/MimePart.h"
#include "platform/com/ComBase.h"
#include "platform/com/ComPtrT.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CMimeDocument
{
public:
    CMimeDocument();
    explicit CMimeDocument(std::string content);
    // Parses bytes that the keeper holds unchanged for as long as the document holds it.
    CMimeDocument(std::string_view content, CComPtrT<IUnknown> keeper);
    CMimeDocument(const CMimeDocument&) = delete;
    CMimeDocument& operator=(const CMimeDocument&) = delete;

    std::string_view Source() const { return m_source; }
    CMimePart& Root() const { return *m_root; }
    bool Changed() const { return m_root->Changed(); }
    // The whole message as it is to be written, in a buffer of exactly its size.
    std::string Serialise() const;
    // The whole message as it is to be written, written into the room of a filled body where that
    // room holds it (the document is spent then: see Spent), else as Serialise writes it.
    std::string TakeSerialised();
    // Whether TakeSerialised used the room of a body: the document must not be read or written
    // again, only its written message.
    bool Spent() const { return m_spent; }

    // The main text/plain ("plain") or text/html ("html") part; nullptr when there is none.
    CMimePart* FindBody(std::string_view subtype) const;
    // The attachments in the order they appear.
    std::vector<CMimePart*> Attachments() const;

    // A header field of the entity as text (RFC 2047 decoded).
    std::u16string HeaderText(const CMimePart& part, std::string_view name) const;

    // The decoded text of a leaf, with CR LF line ends; never fails.
    std::u16string BodyText(const CMimePart& part) const;
    // Why the leaf's text cannot be replaced without losing what it holds (its bytes are not
    // valid in its transfer encoding or charset); empty when it can.
    std::string RewriteFault(const CMimePart& part) const;
    // Replaces the text of a leaf: its charset when every character fits, else UTF-8 (text) or
    // numeric character references (HTML); a 7-bit-safe transfer encoding.
    void SetBodyText(CMimePart& part, std::u16string_view text, bool html);
    // Lends the leaf's text as the UTF-8 bytes of its source, where BodyText gives exactly those
    // bytes widened; false when it gives anything else (a transfer encoding or charset to undo,
    // other line ends) or the body was written anew.
    bool LendBodyBytes(const CMimePart& part, std::string_view& bytes);
    // Lends the leaf's text as the ISO-8859-1 bytes of its source, one byte a character, where
    // BodyText gives exactly those bytes widened; false otherwise.
    bool LendLatin1Bytes(const CMimePart& part, std::string_view& bytes);
    // Lends room of `size` bytes in place of the UTF-8 bytes that LendBodyBytes lent (not decoded),
    // which the borrower fills with the body's new text; false for any other body. `added`: at most
    // what the borrower adds to the message beside the room's ranges.
    bool ReserveLentBody(const CMimePart& part, size_t size, size_t added, char*& data);
    // Replaces the text of a leaf that LendBodyBytes or LendLatin1Bytes lent with the pieces joined (ranges
    // of the lent bytes and UTF-16 texts), as SetBodyText would with that text. False when the body is not
    // lent or a range lies outside it.
    bool SetBodyPieces(CMimePart& part, const CBodyPiece* pieces, size_t count, bool html);
    // Adds a text/plain body to a message that has none, beside (never instead of) its HTML.
    CMimePart& AddTextBody(std::u16string_view text);

    // A new leaf: its fields (name, encoded value) and its content, written as base64.
    std::unique_ptr<CMimePart> NewBase64Part(const std::vector<std::pair<std::string, std::string>>& fields,
                                             std::string_view content) const;
    // Adds a part as an attachment: the message becomes multipart/mixed as needed.
    CMimePart& AddAttachment(std::unique_ptr<CMimePart> part);
    // Adds a part beside the HTML body in its multipart/related (made as needed); nullptr when
    // the message has no HTML body.
    CMimePart* AddRelated(std::unique_ptr<CMimePart> part);

private:
    // Puts the root into a new multipart of the subtype, which becomes the root and keeps the
    // message's own fields.
    CMimePart& WrapRoot(std::string_view subtype, std::string_view extraParameters);
    // Puts an inner entity into a new multipart at its place.
    CMimePart& WrapChild(CMimePart& part, std::string_view subtype, std::string_view extraParameters);
    // Replaces the body with bytes in its new charset, in the transfer encoding that suits them,
    // and sets the fields that change.
    void StoreBodyBytes(CMimePart& part, std::string bytes, const std::string& charset,
                        const std::string& newCharset);
    // The Content-Type's charset, the transfer encoding and MIME-Version, where they change.
    void SetTypeFields(CMimePart& part, const std::string& charset, const std::string& newCharset,
                       const std::string& encoding);
    // The spans as the text of a quoted-printable body, encoded only as it is written; false when
    // a line end in them is not CR LF.
    bool StoreQuotedSpans(CMimePart& part, std::vector<CMimeSpan>& spans, const std::string& charset,
                          const std::string& newCharset);
    bool StoreLatin1Pieces(CMimePart& part, const CBodyPiece* pieces, size_t count, bool html);
    bool StoreSpans(CMimePart& part, const CBodyPiece* pieces, size_t count, bool html,
                    const std::shared_ptr<std::string>& replaced);
    bool StoreJoinedUtf8(CMimePart& part, const CBodyPiece* pieces, size_t count, std::string_view body,
                         bool html);
    // Whether the room lent in place of a body is written only as ranges of itself, as they lie
    // in it (no transfer encoding reads them).
    bool RoomWrittenAsItLies() const;
    bool WriteInRoom(std::string& out);
    std::string NewBoundary() const;
    std::string MultipartType(std::string_view subtype, std::string_view extraParameters,
                              const std::string& boundary) const;

    std::string m_ownSource;
    CComPtrT<IUnknown> m_keeper;
    std::string_view m_source;
    std::unique_ptr<CMimePart> m_root;
    // A leaf whose text is lent and not yet written anew: its source's bytes (UTF-8, or
    // ISO-8859-1 when latin1), or for quoted-printable its decoded text with the positions of its
    // lines in text and source.
    struct CLentBody
    {
        const CMimePart* part = nullptr;
        bool quoted = false;
        std::string decoded;
        std::vector<std::pair<size_t, size_t>> lineStarts;
        bool latin1 = false;
        // The room lent in place of the source's bytes, once the borrower asked for it.
        std::shared_ptr<std::string> replaced;
    };
    bool StoreQuotedPieces(CMimePart& part, const CLentBody& lent, const CBodyPiece* pieces, size_t count);

    std::vector<CLentBody> m_lent;
    // The last room lent in place of a body, with room to spare for the message around it.
    std::shared_ptr<std::string> m_room;
    bool m_spent = false;
};
