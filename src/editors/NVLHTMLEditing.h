#pragma once

class NVLHTMLTag;

// The commands menus, the format bar and the toolbar send to whichever description editor is
// active. The tag-taking ones work on the tag model of the writing tools.
class NVLHTMLEditing {
public:
    virtual ~NVLHTMLEditing() = default;

    // Asks the delegate for the link (image) sheet for the selection.
    virtual void insertLink() = 0;
    virtual void insertImage() = 0;
    // Inserts the tag of a tag code (100 to 105 inline, 200 to 205 headings, 301 to 306 blocks,
    // 400 to 402 lists).
    virtual void insertHTML(int tagCode) = 0;
    // A link from the address on the clipboard.
    virtual void pasteLink() = 0;
    // Lets the user choose a file, which the delegate uploads and links.
    virtual void uploadAndInsertFile() = 0;
    virtual void insertTag(const NVLHTMLTag& tag) = 0;
    // A recent link (image) moves to the front of its list, then is inserted.
    virtual void insertLinkTag(const NVLHTMLTag& tag) = 0;
    virtual void insertImageTag(const NVLHTMLTag& tag) = 0;
    // Whether this editor edits descriptions in that editing mode (0 to 3).
    virtual bool handlesEditorMode(int mode) const = 0;
};
