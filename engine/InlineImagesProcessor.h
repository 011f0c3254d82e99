#pragma once
// Turns the local pictures of an HTML disclaimer template into inline images: every image tag
// whose src value names an existing file is rewritten to src="cid:<content id>", and the file
// with its content id is remembered, so that the message road can add it to the message as a
// related body part carrying that content id. Web images ("http://") and files that do not exist
// stay as written.
//
// Only a picture that the template names may be sent. A template is scanned after its
// placeholders are filled (so that a picture may be named through one), with `insideFolderOnly`:
// a picture is then taken only when its path, links followed, lies inside the template's folder,
// so that nothing a sender controls can make the agent attach another file of the server. The
// dynamic HTML file, which is never filled, is scanned as written. Calls per message, in this
// order: the bottom template and the dynamic HTML file with the folder of the bottom template,
// then the top template with its own folder.
//
// The scan takes time linear in the text's length: each run of text up to a ">" is matched once,
// however many unclosed image tags it holds.

#include "engine/RegExp.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// (file path, content id) of each rewritten reference, in the order the references were met.
using CInlineImagePairs = std::vector<std::pair<std::u16string, std::u16string>>;

class CInlineImagesProcessor
{
public:
    CInlineImagesProcessor();
    CInlineImagesProcessor(const CInlineImagesProcessor&) = delete;
    CInlineImagesProcessor& operator=(const CInlineImagesProcessor&) = delete;
    virtual ~CInlineImagesProcessor();

    // The text with every usable image reference rewritten; appends one pair per rewritten
    // reference. The folder is the folder of the template (with or without trailing separator,
    // empty for none): a relative value is looked for in the current folder first, then there.
    // The pairs are never cleared, so content ids stay unique over all calls for one message.
    std::u16string ProcessInlineImages(std::string folder, std::u16string html,
                                       bool insideFolderOnly = false);

    // Appends copies of the pairs, in order. A pair's path is the file as the file system found
    // it ("/" separators, the file's real letter case), ready to be opened.
    void GetImages(CInlineImagePairs& images) const;

private:
    class CScan;

    // Handles the next image tag at or after the scan's position: returns false when no tag is
    // left.
    bool ProcessNextInlineImage(const CRegExpW& pattern, CScan& scan);
    // The file name, made unique among the collected pairs by inserting the clock's digits.
    std::u16string UniqueContentId(std::u16string contentId) const;

    // Whether a found file lies inside the base folder, both with their links followed.
    bool LiesInsideBaseFolder(const std::string& path) const;

    std::u16string m_baseFolder;
    bool m_insideFolderOnly = false;
    // The same folder as the file system names it.
    std::string m_baseFolderOnFileSystem;
    CInlineImagePairs m_images;
    // The content ids of the pairs, letters folded, for the uniqueness test.
    std::unordered_set<std::u16string> m_foldedIds;
};

// The text after the last "\", else after the last "/", else the whole text.
std::u16string GetPathFileName(std::u16string path);
// The file name cut before its last "."; the whole name when it has none.
std::u16string GetPathFileTitle(std::u16string path);
// The text after the last "." of the whole text; empty when there is none.
std::u16string GetPathExtension(std::u16string path);

// Finds a path of a template or a rule as the Windows file system would: "\" and "/" both
// separate names, and a name whose exact spelling no entry has matches an entry whose name
// differs only in letter case (the system code page's case folding). A path that starts with a
// separator is absolute, any other is relative to the current folder. Returns the path of the
// entry found, with "/" separators and real names; empty when there is none. Both paths are
// 8-bit paths of the system code page.
std::string FindPathIgnoringCase(const std::string& path);
// The same search on paths as the file system names them (UTF-8).
std::string FindFileSystemPathIgnoringCase(const std::string& path);

// True when FindPathIgnoringCase finds an entry for the 8-bit path; a folder counts.
bool FileExists(const std::string& path);
