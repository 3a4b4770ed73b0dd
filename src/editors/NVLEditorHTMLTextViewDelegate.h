#pragma once

#include <QString>
#include <QUrl>

class NVLHTMLTag;
class QWidget;

// What a description editor asks of its controller; every method is optional, and the editor asks
// `implements` before calling one (validation asks too).
class NVLEditorHTMLTextViewDelegate {
public:
    enum class Method { InsertLink, InsertImage, CanUploadFile, DidChooseURLToUpload };

    virtual ~NVLEditorHTMLTextViewDelegate() = default;
    virtual bool implements(Method method) const = 0;

    // Shows the link sheet prefilled from the selection's link (or none) and its text (null when
    // nothing is selected), then inserts the result.
    virtual void editorHTMLTextViewInsertLink(QWidget* editor, const NVLHTMLTag* existing, const QString& valueString)
    {
        Q_UNUSED(editor);
        Q_UNUSED(existing);
        Q_UNUSED(valueString);
    }
    virtual void editorHTMLTextViewInsertImage(QWidget* editor, const NVLHTMLTag* existing)
    {
        Q_UNUSED(editor);
        Q_UNUSED(existing);
    }
    // The item's feed has a usable upload destination.
    virtual bool editorHTMLTextViewCanUploadFile(QWidget* editor)
    {
        Q_UNUSED(editor);
        return false;
    }
    // Uploads the file and inserts a link or image to it; false refuses the file.
    virtual bool editorHTMLTextViewDidChooseURLToUpload(QWidget* editor, const QUrl& fileURL)
    {
        Q_UNUSED(editor);
        Q_UNUSED(fileURL);
        return false;
    }
};
